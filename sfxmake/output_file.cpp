/*
 * Writes an output under a temporary name and renames it into place. Create opens the file and
 * registers it for the signal handler, Write appends through WriteAt at the counted size, and
 * Commit closes and renames. An open descriptor marks work not yet committed: the destructor acts
 * only while there is one, and Commit leaves it at -1 whether it succeeds or fails.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// The one temporary file being written, for the signal handler: sfxmake writes one output at a time.
char g_pending[4096];
// Set after the name is copied, so that a signal during the copy does not make the handler use
// half a name.
std::atomic<bool> g_havePending{false};

// Uses unlink and _exit, which a signal handler may call; exit would run destructors and flush
// buffers in the middle of interrupted work. SIGINT, signal 2, ends with status 130.
extern "C" void RemovePendingAndExit(int signal) {
    if (g_havePending.load()) unlink(g_pending);
    _exit(128 + signal);
}

void SetPending(const std::string& path) {
    // Only a name that fits together with its terminator is registered, up to 4095 bytes.
    if (path.size() >= sizeof g_pending) return;
    std::memcpy(g_pending, path.c_str(), path.size() + 1);
    g_havePending.store(true);
    // A local static is initialised once, so the handlers are installed with the first output
    // only.
    static const bool installed = [] {
        std::signal(SIGINT, RemovePendingAndExit);
        std::signal(SIGTERM, RemovePendingAndExit);
        return true;
    }();
    (void)installed;
}

std::string SystemError(const std::string& path) { return path + ": " + std::strerror(errno); }
}  // namespace

OutputFile::~OutputFile() {
    if (fd_ < 0) return;
    close(fd_);
    g_havePending.store(false);
    unlink(temporary_.c_str());
}

bool OutputFile::Create(const std::string& path, std::string& error, bool privateFile) {
    path_ = path;
    temporary_ = path + ".sfxmake-tmp";
    struct stat existing;
    mode_t mode = 0666;
    bool exact = true;
    if (privateFile) {
        mode = S_IRUSR | S_IWUSR;
    } else if (stat(path.c_str(), &existing) == 0) {
        // Drops the file type and keeps the permission, set-id and sticky bits: 0100755 gives
        // 0755.
        mode = existing.st_mode & 07777;
    } else {
        exact = false;  // a new file: the umask decides, as for any other program's output
    }
    // O_EXCL refuses a name that exists, so a leftover under the temporary name has to go first.
    unlink(temporary_.c_str());
    fd_ = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) {
        error = SystemError(path);
        return false;
    }
    SetPending(temporary_);
    // A kept or private mode is set whatever the umask says.
    if (exact && fchmod(fd_, mode) != 0) {
        // The descriptor stays open, so the destructor still removes the file.
        error = SystemError(path);
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, std::size_t count, std::string& error) {
    if (!WriteAt(size_, data, count, error)) return false;
    size_ += count;
    return true;
}

bool OutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t count, std::string& error) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // A call may take fewer bytes than asked: when 4 of 10 are written, the next round writes 6 at
    // an offset 4 higher.
    while (count != 0) {
        const ssize_t done = pwrite(fd_, bytes, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write of zero bytes sets no errno, and the message would otherwise show a stale
            // one.
            if (done == 0) errno = ENOSPC;
            error = SystemError(path_);
            return false;
        }
        bytes += done;
        offset += static_cast<std::uint64_t>(done);
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

bool OutputFile::ReadAt(std::uint64_t offset, void* data, std::size_t count, std::string& error) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (count != 0) {
        const ssize_t done = pread(fd_, bytes, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            error = path_ + ": short read of what was just written";
            return false;
        }
        bytes += done;
        offset += static_cast<std::uint64_t>(done);
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

bool OutputFile::Commit(std::string& error) {
    // close can report a write error that was held back until now, so it is checked before the
    // rename replaces the old file.
    if (close(fd_) != 0) {
        fd_ = -1;
        error = SystemError(path_);
        unlink(temporary_.c_str());
        g_havePending.store(false);
        return false;
    }
    fd_ = -1;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = SystemError(path_);
        unlink(temporary_.c_str());
        g_havePending.store(false);
        return false;
    }
    g_havePending.store(false);
    return true;
}
