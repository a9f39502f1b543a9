#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/byte_stream.h"

// One listed file: a byte range of the launcher's file, copied out raw under its name.
struct ArchiveEntry {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t time = 0;  // last-write time, seconds since 1970-01-01 00:00:00 UTC
};

// Directory tags: four ASCII letters read as a little-endian u32.
constexpr std::uint32_t kTagMode = 0x45444F4D;  // "MODE"
constexpr std::uint32_t kTagCmdl = 0x4C444D43;  // "CMDL"
constexpr std::uint32_t kTagSfxn = 0x4E584653;  // "SFXN"
constexpr std::uint32_t kTagCmdp = 0x50444D43;  // "CMDP"
constexpr std::uint32_t kTagList = 0x5453494C;  // "LIST"
constexpr std::uint32_t kTagFile = 0x454C4946;  // "FILE"
constexpr std::uint32_t kTagName = 0x454D414E;  // "NAME"
constexpr std::uint32_t kTagPtrl = 0x4C525450;  // "PTRL"

extern const char kSelfExtractMagic[16];  // "KVOsetupSelfExt2"
constexpr std::uint32_t kSelfExtractTrailerBytes = 20;

// The archive appended to a launcher: verified, then read through the launcher's own file.
class SfxArchive {
public:
    SfxArchive() = default;
    SfxArchive(const SfxArchive&) = delete;
    SfxArchive& operator=(const SfxArchive&) = delete;

    Status Open(const char* path);
    Status ExtractMainProgram(const char* path);
    Status ExtractAll(const char* workDirectory);
    Status ExtractFile(const char* workDirectory, const ArchiveEntry& entry);

    Status ParseDirectory(MemoryStream& level);
    Status ParseList(MemoryStream& level);
    Status ParseFile(MemoryStream& level);

    const std::string& commandTemplate() const { return commandTemplate_; }
    const std::string& sfxName() const { return sfxName_; }
    const std::vector<ArchiveEntry>& entries() const { return entries_; }

    // The progress display's two calls; the launcher plugs them in, a native tool leaves them out.
    void (*progressTotal)(std::uint32_t total) = nullptr;
    void (*progressAdvance)(std::uint32_t amount) = nullptr;

    std::uint32_t mainOffset = 0;
    std::uint32_t mainSize = 0;
    FileStream stream;

private:
    Status OpenVerified(const char* path);
    bool EntryNamesSafe() const;

    std::string sfxName_;
    std::string commandTemplate_;
    std::vector<ArchiveEntry> entries_;
    // A record that ran past the end of its level anywhere in the directory.
    bool overrun_ = false;
};

// Only a plain file name may reach the work directory: no empty name, no "." or "..", no
// separator or drive colon, no device name.
bool IsPlainFileName(const std::string& name);
