#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The launcher's offsets and sizes are u32 but its file streams seek with signed 32-bit offsets,
// so every file it reads, its own included, stays below 2 GiB.
constexpr std::uint64_t kMaxFileBytes = 0x80000000u;

// The one owner of a C stream: closed on every path.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Each operation answers true, or false with a one-line message naming the file.
// The size of an input: a regular file below 2 GiB.
bool InputFileSize(const std::string& path, std::uint64_t& size, std::string& error);
bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error);
// Writes beside the target and renames, so that a failed run never leaves half a file and a
// file can be signed in place.
bool WriteWholeFile(const std::string& path, const Bytes& bytes, std::string& error, bool privateFile = false);
// Seconds since 1970-01-01 UTC, as the archive stores them.
bool FileModificationTime(const std::string& path, std::uint32_t& time, std::string& error);
// The separators a path may hold: Windows takes the slash as well as its own backslash.
#ifdef _WIN32
constexpr char kPathSeparators[] = "/\\";
#else
constexpr char kPathSeparators[] = "/";
#endif
// The last path component, after the host's separators.
std::string BaseName(const std::string& path);

void AppendBytes(Bytes& out, const void* data, std::size_t count);
void AppendU32LE(Bytes& out, std::uint32_t value);
