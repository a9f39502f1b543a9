#pragma once
// The runtime's low-level descriptors: msvcrt's underscored calls on Windows, their POSIX twins
// elsewhere, so that the same stream code builds in both trees.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
namespace fdio {
constexpr int kOpenRead = _O_RDONLY | _O_BINARY;                           // 0x8000
constexpr int kOpenWrite = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;      // 0x8302
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;                          // 0x180
inline int Open(const char* path, int flags, int mode) { return _open(path, flags, mode); }
inline int Read(int fd, void* buffer, unsigned count) { return _read(fd, buffer, count); }
inline int Write(int fd, const void* buffer, unsigned count) { return _write(fd, buffer, count); }
inline long Seek(int fd, long offset, int origin) { return _lseek(fd, offset, origin); }
inline int Commit(int fd) { return _commit(fd); }
inline int CloseFd(int fd) { return _close(fd); }
}  // namespace fdio
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
namespace fdio {
constexpr int kOpenRead = O_RDONLY;
constexpr int kOpenWrite = O_RDWR | O_CREAT | O_TRUNC;
constexpr int kCreateMode = S_IRUSR | S_IWUSR;
inline int Open(const char* path, int flags, int mode) { return open(path, flags, mode); }
inline int Read(int fd, void* buffer, unsigned count) { return static_cast<int>(read(fd, buffer, count)); }
inline int Write(int fd, const void* buffer, unsigned count) { return static_cast<int>(write(fd, buffer, count)); }
inline long Seek(int fd, long offset, int origin) { return static_cast<long>(lseek(fd, offset, origin)); }
inline int Commit(int fd) { return fsync(fd); }
inline int CloseFd(int fd) { return close(fd); }
}  // namespace fdio
#endif
