/*
 * Wraps the system's positioned read and write calls, with the offset given anew in each call. A
 * call may do fewer than `count` bytes, so a caller that needs them all has to continue from the
 * number returned.
 */
#include "platform/positional_io.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

namespace {
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    // The offset is split into 32-bit halves: 0x123456789 becomes Offset 0x23456789 and OffsetHigh
    // 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// The Windows calls take a 32-bit count, so a request for 3 GiB does at most 1 GiB.
DWORD Piece(std::size_t count) { return count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count); }
}  // namespace

long long ReadAtOffset(int fd, void* data, std::size_t count, std::uint64_t offset) {
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), data, Piece(count), &done, &at)) return done;
    // A read that starts at the end fails with this code when given an offset; callers expect 0
    // there.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
}

long long WriteAtOffset(int fd, const void* data, std::size_t count, std::uint64_t offset) {
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    if (WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), data, Piece(count), &done, &at)) return done;
    errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
    return -1;
}
#else
#include <unistd.h>

long long ReadAtOffset(int fd, void* data, std::size_t count, std::uint64_t offset) {
    ssize_t done;
    // EINTR means that no byte was transferred, so the same call can be repeated.
    do done = pread(fd, data, count, static_cast<off_t>(offset));
    while (done < 0 && errno == EINTR);
    return done;
}

long long WriteAtOffset(int fd, const void* data, std::size_t count, std::uint64_t offset) {
    ssize_t done;
    do done = pwrite(fd, data, count, static_cast<off_t>(offset));
    while (done < 0 && errno == EINTR);
    return done;
}
#endif
