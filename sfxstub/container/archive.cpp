#include "container/archive.h"

#include <sys/types.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/descriptor_io.h"
#include "common/heap_block.h"
#include "common/join_path.h"
#include "container/entry_names.h"
#include "container/package_record.h"
#include "container/partial_file.h"
#include "verify/trailers.h"
#include "verify/verify.h"

const char kSelfExtractMagic[16] = {'K', 'V', 'O', 's', 'e', 't', 'u', 'p', 'S', 'e', 'l', 'f', 'E', 'x', 't', '2'};

namespace {
constexpr char kExtractMode[] = "extract";
constexpr std::uint32_t kRecordHeader = 8;  // tag and length

// Lays a MemoryStream over a block and closes it again on every path.
class BlockView {
public:
    BlockView(std::uint8_t* data, std::uint32_t length) : opened_(stream.Open(data, length)) {}
    ~BlockView() { stream.Close(); }
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;
    explicit operator bool() const { return opened_; }
    MemoryStream stream;

private:
    bool opened_;
};

// One tag-length-value record header; false when the record would end past its level.
struct RecordHeader {
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
    std::uint32_t next = 0;
};

bool ReadRecordHeader(MemoryStream& level, RecordHeader& header) {
    const std::uint32_t end = level.Size();
    if (level.position > end || end - level.position < kRecordHeader) return false;
    header.tag = ReadU32LE(level);
    header.length = ReadU32LE(level);
    if (header.length > end - level.position) return false;
    header.next = level.position + header.length;
    return true;
}

// Visits each record of one level with the level positioned at its value. A visit that answers
// other than 0 ends the walk with that status; so does a record that runs past its level (1006),
// which is also remembered in `overrun`.
template <typename Visit>
Status WalkRecords(MemoryStream& level, bool& overrun, Visit visit) {
    while (level.position < level.Size()) {
        RecordHeader header;
        if (!ReadRecordHeader(level, header)) {
            overrun = true;
            return SFX_ERROR_FILE_INVALID;
        }
        const Status stop = visit(header);
        if (stop != SFX_OK) return stop;
        level.Seek(static_cast<std::int32_t>(header.next), SEEK_SET);
    }
    return SFX_OK;
}

void ReadText(MemoryStream& level, std::uint32_t length, std::string& text) {
    StreamBlock value(level, length);
    if (value) text.assign(reinterpret_cast<const char*>(value.get()), length);
}

}  // namespace

Status SfxArchive::Open(const char* path) {
    if (!stream.OpenRead(path)) return SFX_ERROR_FILE_INVALID;
    return OpenStream(TrustedPublicKey()).status;
}

ArchiveOpening SfxArchive::OpenStream(const PublicKey& key) { return OpenWith(&key); }

ArchiveOpening SfxArchive::OpenStreamUnverified() { return OpenWith(nullptr); }

ArchiveOpening SfxArchive::OpenWith(const PublicKey* key) {
    const auto fail = [](ArchiveCheck check) { return ArchiveOpening{SFX_ERROR_FILE_INVALID, check}; };
    if (!stream.isOpen) return fail(ArchiveCheck::FileOpen);
    layout = ArchiveLayout{};
    layout.fileSize = stream.Size();
    // With a key, only a block of its kind counts: a file cannot choose which check it gets.
    SignatureBlock block;
    const Status found = key ? FindBlockForKey(stream, *key, block) : FindSignatureBlock(stream, block);
    if (found != SFX_OK) return fail(ArchiveCheck::SignatureBlock);
    layout.kind = block.kind;
    layout.signedLength = block.signedLength;
    layout.signatureBytes = block.signatureBytes;
    if (key && CheckSignedRegion(stream, block, *key) != SFX_OK) return fail(ArchiveCheck::Signature);

    if (layout.signedLength < kSelfExtractTrailerBytes ||
        !SeekToRange(stream, layout.signedLength - kSelfExtractTrailerBytes, kSelfExtractTrailerBytes)) {
        return fail(ArchiveCheck::SignedRegion);
    }
    const std::uint32_t trailer = layout.signedLength - kSelfExtractTrailerBytes;
    layout.directoryOffset = ReadU32LE(stream);
    char magic[16];
    std::uint32_t got = 0;
    if (!stream.Read(magic, sizeof magic, &got) || got != sizeof magic ||
        std::memcmp(magic, kSelfExtractMagic, sizeof magic) != 0) {
        return fail(ArchiveCheck::TrailerMagic);
    }
    if (layout.directoryOffset > trailer) return fail(ArchiveCheck::DirectoryOffset);
    layout.directorySize = trailer - layout.directoryOffset;

    HeapBlock directory;
    if (InflateRecordAt(stream, layout.directoryOffset, layout.directorySize, directory) != SFX_OK) {
        return fail(ArchiveCheck::DirectoryRecord);
    }
    BlockView view(directory.data, directory.length);
    if (!view) return fail(ArchiveCheck::DirectoryRecord);
    const Status parsed = ParseDirectory(view.stream);
    return {parsed, parsed == SFX_OK ? ArchiveCheck::None : ArchiveCheck::Directory};
}

bool SfxArchive::EntryNamesSafe() const {
    // Two names that fold alike end up side by side once sorted. (A sorted vector rather than a
    // std::set: the tree brings its own library code into the launcher.)
    std::vector<std::string> folded;
    folded.reserve(entries_.size());
    for (const ArchiveEntry& entry : entries_) {
        if (!IsPlainFileName(entry.name)) return false;
        folded.push_back(FoldedName(entry.name));
    }
    std::sort(folded.begin(), folded.end());
    return std::adjacent_find(folded.begin(), folded.end()) == folded.end();
}

Status SfxArchive::ParseDirectory(MemoryStream& level) {
    overrun_ = false;
    std::string mode;
    Status result = SFX_OK;
    const Status walked = WalkRecords(level, overrun_, [&](const RecordHeader& header) {
        switch (header.tag) {
        case kTagMode: ReadText(level, header.length, mode); break;
        case kTagCmdl: ReadText(level, header.length, commandTemplate_); break;
        case kTagSfxn: ReadText(level, header.length, sfxName_); break;
        case kTagCmdp:
            if (header.length != 8) return SFX_E_BAD_CMDP;
            mainOffset = ReadU32LE(level);
            mainSize = ReadU32LE(level);
            break;
        case kTagList: {
            StreamBlock value(level, header.length);
            BlockView list(value.get(), header.length);
            if (list) result = ParseList(list.stream);
            break;
        }
        default: break;
        }
        return SFX_OK;
    });
    if (walked != SFX_OK) return walked;
    if (mode != kExtractMode) return SFX_ERROR_INVALID_PARAMETER;
    // Neither can occur in an archive the maker wrote; both would let a signed but hostile
    // directory reach outside its level or outside the work directory.
    if (overrun_ || !EntryNamesSafe()) return SFX_ERROR_FILE_INVALID;
    return result;
}

Status SfxArchive::ParseList(MemoryStream& level) {
    Status result = SFX_OK;
    const Status walked = WalkRecords(level, overrun_, [&](const RecordHeader& header) {
        if (header.tag == kTagFile) {
            StreamBlock value(level, header.length);
            BlockView file(value.get(), header.length);
            if (file) result = ParseFile(file.stream);
        }
        return SFX_OK;
    });
    return walked != SFX_OK ? walked : result;
}

Status SfxArchive::ParseFile(MemoryStream& level) {
    ArchiveEntry entry;
    const Status walked = WalkRecords(level, overrun_, [&](const RecordHeader& header) {
        if (header.tag == kTagName) {
            ReadText(level, header.length, entry.name);
        } else if (header.tag == kTagPtrl) {
            if (header.length != 12) return SFX_ERROR_FILE_INVALID;
            entry.offset = ReadU32LE(level);
            entry.size = ReadU32LE(level);
            entry.time = ReadU32LE(level);
        }
        return SFX_OK;
    });
    if (walked != SFX_OK) return walked;
    entries_.push_back(entry);
    return SFX_OK;
}

Status SfxArchive::ExtractMainProgram(const char* path) {
    const Status inflated = InflateRecordToFile(stream, mainOffset, mainSize, path);
    if (inflated == SFX_OK || inflated == SFX_ERROR_CANNOT_MAKE) return inflated;
    return SFX_ERROR_FILE_INVALID;
}

Status SfxArchive::ExtractAll(const char* workDirectory) {
    std::uint32_t total = 0;
    for (const ArchiveEntry& entry : entries_) total += entry.size;
    if (progressTotal) progressTotal(total);
    for (const ArchiveEntry& entry : entries_) {
        const Status status = ExtractFile(workDirectory, entry);
        if (status != SFX_OK) return status;
    }
    return SFX_OK;
}

Status SfxArchive::ExtractFile(const char* workDirectory, const ArchiveEntry& entry) {
    // The file stays open and unwritable while the archive reads it, so a range that is not all
    // there was never the maker's: nothing is written for it, not even zeros.
    if (!SeekToRange(stream, entry.offset, entry.size)) return SFX_ERROR_FILE_INVALID;
    // Copied through one bounded buffer, so that an entry of any size fits in a 32-bit process
    // and the bar moves while a large entry is written.
    HeapBlock buffer(kTransferBufferBytes);
    if (!buffer.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    const std::string path = JoinPath(workDirectory, entry.name.c_str());
    int written = -1;
    {
        PartialFile file(path.c_str());
        if (!file.Open()) return file.output.lastError;
        const Status copied = CopyRange(buffer.data, entry.size, file.output);
        if (copied != SFX_OK) return copied;
        file.Keep();
        written = file.output.Release();
    }
    if (finishFile) {
        finishFile(written, path.c_str(), entry.time);
    } else {
        FinishExtractedFile(written, path.c_str(), entry.time);
    }
    return SFX_OK;
}

void FinishExtractedFile(int descriptor, const char* path, std::uint32_t time) {
    // A commit that fails leaves the file as complete as the system's cache holds it, which is
    // what every later reader sees: the run goes on.
    fdio::Commit(descriptor);
    fdio::CloseFd(descriptor);
    fdio::SetTimes(path, time);
}

// Reports then fall on whole steps, whatever the entry's size.
static_assert(kProgressStepBytes % kTransferBufferBytes == 0, "a progress step is a whole number of pieces");

Status SfxArchive::CopyRange(std::uint8_t* buffer, std::uint32_t length, FileStream& output) {
    std::uint32_t unreported = 0;
    for (std::uint32_t remaining = length; remaining != 0;) {
        const std::uint32_t piece = remaining < kTransferBufferBytes ? remaining : kTransferBufferBytes;
        std::uint32_t got = 0;
        if (!stream.Read(buffer, piece, &got) || got != piece) return SFX_ERROR_FILE_INVALID;
        std::uint32_t done = 0;
        if (!output.Write(buffer, piece, &done) || done != piece) return output.lastError;
        remaining -= piece;
        unreported += piece;
        if (progressAdvance && (unreported >= kProgressStepBytes || remaining == 0)) {
            progressAdvance(unreported);
            unreported = 0;
        }
    }
    return SFX_OK;
}
