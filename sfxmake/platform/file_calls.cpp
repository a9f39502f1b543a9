/*
 * Wraps the file calls in two platform branches with the same functions. The Windows branch
 * converts each name to wide text before the call, the other passes it on as it is.
 * SetErrnoFromWindows brings Win32 codes into errno, so that callers can look in one place, while
 * SystemErrorText turns a code into words.
 */
#include "platform/file_calls.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/byte_stream.h"
#include "common/descriptor_io.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/wide_text.h"

bool StatPath(const std::string& path, FileFacts& facts) {
    struct _stat64 info;
    // The 64-bit variant keeps the size of a file over 4 GiB whole. On failure facts is left
    // untouched.
    if (_wstat64(WidePath(path).c_str(), &info) != 0) return false;
    facts.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.modified = static_cast<std::int64_t>(info.st_mtime);
    return true;
}

// Mode 0 asks only whether the name exists, not whether it may be read or written.
bool PathExists(const std::string& path) { return _waccess(WidePath(path).c_str(), 0) == 0; }

std::FILE* OpenFileStream(const std::string& path, const char* mode) {
    return _wfopen(WidePath(path).c_str(), WidePath(mode).c_str());
}

bool RemovePath(const std::string& path) { return _wunlink(WidePath(path).c_str()) == 0; }

// Making the folder first and accepting EEXIST leaves no gap between a look and the call, so a
// folder that another process makes at the same moment is no failure.
bool MakeDirectory(const std::string& path) { return _wmkdir(WidePath(path).c_str()) == 0 || errno == EEXIST; }

bool CloseDescriptor(int fd) { return _close(fd) == 0; }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

std::string SystemErrorText(unsigned long windowsCode) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives a pointer, hence the cast.
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves marks such as %1 as text, since no arguments are passed
    // for them.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, windowsCode, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // A length of zero means that no message was found; text is then still null, which LocalFree
    // accepts.
    std::string words = length ? Utf8Text(std::wstring(text, length)) : std::string();
    // The words are copied by now. System messages end with a line break, which the loop below
    // strips so that they fit inside a one-line error.
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    return words;
}

// Several codes share one errno, and a code not listed becomes EIO, so errno never keeps an older
// value.
void SetErrnoFromWindows(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: errno = ENOENT; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: errno = EACCES; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        default: errno = EIO; break;
    }
}

// The launcher's stream and archive code, built into sfxmake.exe, opens and stamps files here.
int fdio::OpenUtf8(const char* path, int flags, int mode) { return _wopen(WidePath(path).c_str(), flags, mode); }

int fdio::SetTimesUtf8(const char* path, std::uint32_t time) {
    struct __utimbuf64 times;
    times.actime = time;
    times.modtime = time;
    return _wutime64(WidePath(path).c_str(), &times);
}
#else
#include <fcntl.h>
#include <unistd.h>

// stat follows a symbolic link, so the facts are those of its target.
bool StatPath(const std::string& path, FileFacts& facts) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    facts.regular = S_ISREG(info.st_mode);
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.modified = static_cast<std::int64_t>(info.st_mtime);
    return true;
}

bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::FILE* OpenFileStream(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool RemovePath(const std::string& path) { return unlink(path.c_str()) == 0; }

// The umask takes its bits from 0777: with 022 the folder gets 0755.
bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

bool CloseDescriptor(int fd) { return close(fd) == 0; }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

std::string SystemErrorText(unsigned long windowsCode) {
    // The errno names the launcher's table maps, so the same on every runtime.
    for (const int error : {ENOENT, E2BIG, ENOEXEC, EBADF, ECHILD, EAGAIN, ENOMEM, EACCES, EEXIST, EXDEV, ENODEV,
                            ENOTDIR, EINVAL, EMFILE, ENOSPC, EPIPE, ENOTEMPTY}) {
        // The table runs from errno to code, so it is searched by trying each errno; if two give
        // the same code, the first in the list supplies the words.
        if (ErrnoToWin32(error) == windowsCode) return std::strerror(error);
    }
    return std::string();
}
#endif
