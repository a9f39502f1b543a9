#pragma once
#include <cstdint>
// The runtime's low-level descriptors: msvcrt's underscored calls on Windows, their POSIX twins
// elsewhere, so that the same stream code builds in both trees.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
namespace fdio {
constexpr int kOpenRead = _O_RDONLY | _O_BINARY;                           // 0x8000
constexpr int kOpenWrite = _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;      // 0x8302
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;                          // 0x180
#ifdef SFX_UTF8_PATHS
// sfxmake.exe keeps names in UTF-8 whatever the ANSI code page, and opens them through the wide
// calls (sfxmake/platform/file_calls.cpp); the launcher's names are the code page's own.
int OpenUtf8(const char* path, int flags, int mode);
int SetTimesUtf8(const char* path, std::uint32_t time);
inline int Open(const char* path, int flags, int mode) { return OpenUtf8(path, flags, mode); }
inline void SetTimes(const char* path, std::uint32_t time) { SetTimesUtf8(path, time); }
#else
inline int Open(const char* path, int flags, int mode) { return _open(path, flags, mode); }
inline void SetTimes(const char* path, std::uint32_t time) {
    struct _utimbuf times;
    times.actime = static_cast<time_t>(time);
    times.modtime = static_cast<time_t>(time);
    _utime(path, &times);
}
#endif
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
#include <utime.h>
namespace fdio {
constexpr int kOpenRead = O_RDONLY;
constexpr int kOpenWrite = O_RDWR | O_CREAT | O_TRUNC;
constexpr int kCreateMode = S_IRUSR | S_IWUSR;
inline int Open(const char* path, int flags, int mode) { return open(path, flags, mode); }
inline void SetTimes(const char* path, std::uint32_t time) {
    struct utimbuf times;
    times.actime = static_cast<time_t>(time);
    times.modtime = static_cast<time_t>(time);
    utime(path, &times);
}
inline int Read(int fd, void* buffer, unsigned count) { return static_cast<int>(read(fd, buffer, count)); }
inline int Write(int fd, const void* buffer, unsigned count) { return static_cast<int>(write(fd, buffer, count)); }
inline long Seek(int fd, long offset, int origin) { return static_cast<long>(lseek(fd, offset, origin)); }
inline int Commit(int fd) { return fsync(fd); }
inline int CloseFd(int fd) { return close(fd); }
}  // namespace fdio
#endif
