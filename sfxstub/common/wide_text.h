#pragma once
#include <windows.h>

#include <cstdlib>
#include <cstring>

// A text to show, in UTF-16, grown as needed. An allocation that fails keeps what was there: a box
// with a shortened text still tells more than no box.
class WideText {
public:
    WideText() = default;
    ~WideText() { std::free(data_); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    void Append(const wchar_t* text, std::size_t length) {
        if (!Reserve(length_ + length)) return;
        std::memcpy(data_ + length_, text, length * sizeof(wchar_t));
        length_ += length;
        data_[length_] = 0;
    }
    void Append(wchar_t character) { Append(&character, 1); }
    void AppendAscii(const char* text) {
        while (*text) Append(static_cast<wchar_t>(static_cast<unsigned char>(*text++)));
    }
    void Clear() {
        length_ = 0;
        if (data_) data_[0] = 0;
    }
    const wchar_t* c_str() const { return data_ ? data_ : L""; }
    // For calls that take a writable string; null while the text is empty.
    wchar_t* data() { return data_; }
    std::size_t size() const { return length_; }

private:
    bool Reserve(std::size_t length) {
        if (length < capacity_) return true;
        const std::size_t capacity = length + length / 2 + 16;
        void* grown = std::realloc(data_, capacity * sizeof(wchar_t));
        if (!grown) return false;
        data_ = static_cast<wchar_t*>(grown);
        capacity_ = capacity;
        return true;
    }

    wchar_t* data_ = nullptr;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
};

// A text in the ANSI code page, for the narrow calls, all that Windows 95, 98 and Me implement: a
// character the code page lacks becomes its default character.
class AnsiText {
public:
    explicit AnsiText(const wchar_t* text) {
        const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) return;
        data_ = static_cast<char*>(std::malloc(bytes));
        if (data_) WideCharToMultiByte(CP_ACP, 0, text, -1, data_, bytes, nullptr, nullptr);
    }
    ~AnsiText() { std::free(data_); }
    AnsiText(const AnsiText&) = delete;
    AnsiText& operator=(const AnsiText&) = delete;
    const char* c_str() const { return data_ ? data_ : ""; }

private:
    char* data_ = nullptr;
};
