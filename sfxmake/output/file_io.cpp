/*
 * Reads inputs whole, writes outputs whole and builds little-endian byte buffers. A read first
 * passes the size check, which refuses anything but a regular file below the limit, and then
 * allocates exactly that size. A write goes through OutputFile, so the target changes at the final
 * commit.
 */
#include "output/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_calls.h"
#include "output/output_file.h"

namespace {
// Reads errno, so it must be called before anything else can change it.
std::string SystemError(const std::string& path) { return path + ": " + std::strerror(errno); }
}  // namespace

bool InputFileSize(const std::string& path, std::uint64_t& size, std::string& error) {
    FileFacts facts;
    if (!StatPath(path, facts)) {
        error = SystemError(path);
        return false;
    }
    if (!facts.regular) {
        error = path + ": not a regular file";
        return false;
    }
    size = facts.size;
    // The limit itself is refused: 0x7FFFFFFF bytes is the largest size accepted.
    if (size >= kMaxFileBytes) {
        error = path + ": 2 GiB or more; the launcher reads files below 2 GiB only";
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error) {
    std::uint64_t size = 0;
    if (!InputFileSize(path, size, error)) return false;
    File file(OpenFileStream(path, "rb"));
    if (!file) {
        error = SystemError(path);
        return false;
    }
    bytes.assign(static_cast<std::size_t>(size), 0);
    // An empty file skips the read and succeeds with no bytes.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = path + ": short read";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const Bytes& bytes, std::string& error, bool privateFile) {
    // The chain stops at the first failure, and the destructor then removes the temporary file.
    OutputFile output;
    return output.Create(path, error, privateFile) && output.Write(bytes.data(), bytes.size(), error) &&
           output.Commit(error);
}

bool FileModificationTime(const std::string& path, std::uint32_t& time, std::string& error) {
    FileFacts facts;
    if (!StatPath(path, facts)) {
        error = SystemError(path);
        return false;
    }
    // The archive stores times as u32, so the value is checked before it is narrowed.
    if (facts.modified < 0 || static_cast<std::uint64_t>(facts.modified) > 0xFFFFFFFFu) {
        error = path + ": modification time outside 1970..2106; give --time";
        return false;
    }
    time = static_cast<std::uint32_t>(facts.modified);
    return true;
}

std::string BaseName(const std::string& path) {
    // A path ending in a separator yields an empty name.
    const std::size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AppendBytes(Bytes& out, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count);
}

void AppendU32LE(Bytes& out, std::uint32_t value) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
