#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_stream.h"
#include "common/status.h"
#include "verify/trailers.h"
#include "verify/verify.h"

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

// Which check of the opening failed, in the order they run.
enum class ArchiveCheck : int {
    None = 0,
    FileOpen,         // the file is not open for reading
    SignatureBlock,   // no signature block at the end of the file or before its certificate table
    Signature,        // a bare digest, or a DSA signature that does not verify
    SignedRegion,     // the signed region is longer than the file or too short to end in a trailer
    TrailerMagic,     // no "KVOsetupSelfExt2" just before the signature block
    DirectoryOffset,  // the trailer points past itself
    DirectoryRecord,  // the directory record is not a full record that inflates
    Directory,        // the directory's contents; the status tells which rule it broke
};

struct ArchiveOpening {
    Status status = SFX_OK;
    ArchiveCheck failed = ArchiveCheck::None;
};

// What the opening learned on its way, as far as it got.
struct ArchiveLayout {
    std::uint32_t fileSize = 0;
    SignatureKind kind = BinaryDsa;
    std::uint32_t signedLength = 0;
    std::uint32_t signatureBytes = 0;  // the block's signature (or digest) bytes
    std::uint32_t directoryOffset = 0;
    std::uint32_t directorySize = 0;  // the directory record's bytes, up to the trailer
};

// Written bytes between two progress reports within one entry. Each report is a round trip to the
// window's thread, which under Wine cost about as much as copying a 128 KiB piece; at this step a
// 256 MiB payload makes 64 of them.
constexpr std::uint32_t kProgressStepBytes = 4u * 1024 * 1024;

// Commits a written file, closes it and then gives it its time: the order keeps the close from
// stamping the file with the moment of extraction. Nothing is reported, a failed commit included.
void FinishExtractedFile(int descriptor, const char* path, std::uint32_t time);

// The archive appended to a launcher: verified, then read through the launcher's own file.
class SfxArchive {
public:
    SfxArchive() = default;
    SfxArchive(const SfxArchive&) = delete;
    SfxArchive& operator=(const SfxArchive&) = delete;

    // `stream` is already open on the file. The signature block, the signed region, the trailer and
    // the directory are all read through it, and so is everything extracted later: one open file
    // carries the one decision that the file is the maker's.
    ArchiveOpening OpenStream(const PublicKey& key);
    // The same without the signature check, for listing a file signed with any key.
    ArchiveOpening OpenStreamUnverified();
    // Opens `stream` on the path, then OpenStream with the built-in key; a file that cannot be
    // opened counts as one that fails verification (1006).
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
    // Takes each written file's descriptor over and finishes it as FinishExtractedFile does. The
    // launcher hands it to a worker, so that one file's commit overlaps the writing of the next;
    // left out, every file is finished before the next one is begun.
    void (*finishFile)(int descriptor, const char* path, std::uint32_t time) = nullptr;

    std::uint32_t mainOffset = 0;
    std::uint32_t mainSize = 0;
    FileStream stream;
    ArchiveLayout layout;

private:
    ArchiveOpening OpenWith(const PublicKey* key);
    bool EntryNamesSafe() const;
    // Copies `length` bytes from where `stream` stands into `output` through `buffer`, which holds
    // kTransferBufferBytes, advancing the progress display every kProgressStepBytes written and at the end.
    Status CopyRange(std::uint8_t* buffer, std::uint32_t length, FileStream& output);

    std::string sfxName_;
    std::string commandTemplate_;
    std::vector<ArchiveEntry> entries_;
    // A record that ran past the end of its level anywhere in the directory.
    bool overrun_ = false;
};
