#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The file-system calls sfxmake makes by name, with names in UTF-8 on every platform. Windows
// takes them through its wide calls, so that names outside the ANSI code page and drive-letter,
// UNC and \\?\ paths all work, with 64-bit sizes (msvcrt's narrow calls take the code page's
// bytes and 32-bit offsets); elsewhere they are the POSIX calls. On failure errno says why.
struct FileFacts {
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970
};
bool StatPath(const std::string& path, FileFacts& facts);
bool PathExists(const std::string& path);
std::FILE* OpenFileStream(const std::string& path, const char* mode);
bool RemovePath(const std::string& path);
// True when the folder was made or was there already.
bool MakeDirectory(const std::string& path);
bool CloseDescriptor(int fd);
unsigned long CurrentProcessId();
// The system's own words for a Windows error code that the launcher's file code reports: the
// message Windows keeps for it; elsewhere strerror's for the errno that the launcher's table turns
// into that code. Empty for a code that no errno turns into.
std::string SystemErrorText(unsigned long windowsCode);

#ifdef _WIN32
// Sets errno to the nearest match of a Windows error code.
void SetErrnoFromWindows(unsigned long code);
#endif
