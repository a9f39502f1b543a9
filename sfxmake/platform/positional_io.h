#pragma once
#include <cstddef>
#include <cstdint>

// Reads and writes at a 64-bit offset without moving a shared file position, so that the writer
// can patch bytes it wrote earlier: pread and pwrite here, WriteFile and ReadFile with an offset
// on Windows (msvcrt has no pwrite, and its _lseek takes a 32-bit offset). Each answers the bytes
// done, 0 at the end of the file, or -1 with errno set.
long long ReadAtOffset(int fd, void* data, std::size_t count, std::uint64_t offset);
long long WriteAtOffset(int fd, const void* data, std::size_t count, std::uint64_t offset);
