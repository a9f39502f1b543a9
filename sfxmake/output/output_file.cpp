/*
 * Writes an output under a temporary name beside its target and renames it at the end. Create
 * opens the temporary file, Write and WriteAt fill it, and Commit closes it and puts it in place.
 * Until then the destructor or an interrupt removes the temporary file, and ownsTemporary_ records
 * whether that is still due. Error messages name the target, not the temporary file.
 */
#include "output/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/file_permissions.h"
#include "platform/interruption.h"
#include "platform/positional_io.h"

namespace {
std::string SystemError(const std::string& path) { return path + ": " + std::strerror(errno); }

// Names taken in a row before giving up: each is a file another run is writing or a killed one left.
constexpr unsigned kTemporaryNameTries = 100;
// Shared by the whole process and atomic, so outputs made at the same time get different names.
std::atomic<unsigned> g_nextSerial{0};
}  // namespace

std::string TemporaryOutputPath(const std::string& path, unsigned long process, unsigned serial) {
    // For "a.exe", process 12 and serial 3 this gives "a.exe.12-3.sfxmake-tmp". Staying in the
    // target's folder keeps the final rename on one file system.
    return path + "." + std::to_string(process) + "-" + std::to_string(serial) + ".sfxmake-tmp";
}

std::string UnusedTemporaryPath(const std::string& path) {
    std::string candidate;
    for (unsigned tries = 0; tries < kTemporaryNameTries; ++tries) {
        candidate = TemporaryOutputPath(path, CurrentProcessId(), g_nextSerial++);
        if (!PathExists(candidate)) break;
    }
    return candidate;
}

OutputFile::~OutputFile() {
    // The descriptor is closed before the file is removed, because Windows may refuse to delete an
    // open file.
    if (fd_ >= 0) CloseDescriptor(fd_);
    if (ownsTemporary_) Discard();
}

void OutputFile::Discard() {
    ownsTemporary_ = false;
    ForgetOnInterrupt(temporary_);
    RemovePath(temporary_);
}

bool OutputFile::Create(const std::string& path, std::string& error, bool privateFile) {
    path_ = path;
    for (unsigned tries = 0; fd_ < 0; ++tries) {
        temporary_ = TemporaryOutputPath(path, CurrentProcessId(), g_nextSerial++);
        fd_ = CreateNewFile(temporary_, privateFile);
        // Only a name already taken leads to another try; any other error, or the hundredth taken
        // name, ends the loop.
        if (fd_ < 0 && (errno != EEXIST || tries + 1 == kTemporaryNameTries)) {
            error = SystemError(path);
            return false;
        }
    }
    ownsTemporary_ = true;
    RemoveOnInterrupt(temporary_);
    // A file rewritten in place keeps its mode, whatever the umask says.
    if (!privateFile && !KeepPermissions(fd_, path)) {
        error = SystemError(path);
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, std::size_t count, std::string& error) {
    // Appends at size_, which WriteAt itself does not advance; a patch through WriteAt leaves the
    // append position alone.
    if (!WriteAt(size_, data, count, error)) return false;
    size_ += count;
    return true;
}

bool OutputFile::WriteAt(std::uint64_t offset, const void* data, std::size_t count, std::string& error) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count != 0) {
        const long long done = WriteAtOffset(fd_, bytes, count, offset);
        if (done <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the message.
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
        const long long done = ReadAtOffset(fd_, bytes, count, offset);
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

bool OutputFile::Close(std::string& error) {
    if (fd_ < 0) return true;
    const bool closed = CloseDescriptor(fd_);
    // Cleared even after a failed close, so that the destructor does not close the descriptor
    // twice.
    fd_ = -1;
    if (!closed) error = SystemError(path_);
    return closed;
}

bool OutputFile::Commit(std::string& error) {
    // Closing can report a late write error, so it must succeed before the target is replaced.
    if (!Close(error)) return false;
    if (!ReplaceAtomically(temporary_, path_)) {
        error = SystemError(path_);
        Discard();
        return false;
    }
    ownsTemporary_ = false;
    ForgetOnInterrupt(temporary_);
    return true;
}
