#pragma once
#include <windows.h>

// One owner for a kernel handle; both null and INVALID_HANDLE_VALUE count as none.
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* receive() { reset(); return &handle_; }
    explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    // Hands the handle to a new owner (a runtime descriptor, say) that closes it.
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset() {
        if (*this) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

using FindFirstFileFunction = HANDLE(WINAPI*)(LPCSTR pattern, LPWIN32_FIND_DATAA data);
using FindNextFileFunction = BOOL(WINAPI*)(HANDLE search, LPWIN32_FIND_DATAA data);

// One owner for a FindFirstFileA search; tests may pass fakes of the two calls.
class FindHandle {
public:
    FindHandle(const char* pattern, WIN32_FIND_DATAA& data, FindFirstFileFunction first = FindFirstFileA)
        : handle_(first(pattern, &data)) {}
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Next(WIN32_FIND_DATAA& data, FindNextFileFunction next = FindNextFileA) { return next(handle_, &data) != FALSE; }

private:
    HANDLE handle_;
};

// One owner for a block the system hands out from LocalAlloc (GetSecurityInfo's descriptor).
class LocalMemory {
public:
    LocalMemory() = default;
    ~LocalMemory() { LocalFree(memory_); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    void** receive() { return &memory_; }

private:
    void* memory_ = nullptr;
};
