/*
 * Opens a packed launcher, checks its structure and turns the first failing check into a line of
 * text. OpenLauncher works backwards from the end: the signature gives the signed length, the
 * trailer before it gives the directory's offset, and the inflated directory fills the archive
 * object. CheckLauncherContents needs that archive and those facts, so it may run only after a
 * successful opening. Both inflate records through InflateRecordAt.
 */
#include "archive_checks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "common/heap_block.h"
#include "container/package_record.h"

namespace {
// Inflates the full record at [offset, offset + size) of the open stream into a block from std::malloc.
Status InflateRecordAt(FileStream& stream, std::uint32_t offset, std::uint32_t size, std::uint8_t*& content,
                       std::uint32_t& length) {
    stream.Seek(static_cast<std::int32_t>(offset), SEEK_SET);
    StreamBlock block(stream, size);
    if (!block) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    MemoryStream view;
    if (!view.Open(block.get(), size)) return SFX_E_PACKAGE;
    return ReadPackageRecord(view, content, length);
}

// Returns 0 when the file cannot be examined or ends with the block. The sum is made in 64 bits so
// it cannot wrap, and the comparison keeps the subtraction from going below zero. The result only
// decides whether a hint is added to an error message.
std::uint64_t BytesAfterBinaryBlock(const std::string& path, std::uint32_t signedLength) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return 0;
    const std::uint64_t blockEnd = std::uint64_t{signedLength} + kBinaryBlockBytes;
    return static_cast<std::uint64_t>(info.st_size) > blockEnd ? info.st_size - blockEnd : 0;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}
}  // namespace

const char* SignatureKindName(SignatureKind kind) {
    switch (kind) {
        case TextDsa: return "TextDsa";
        case BinaryDsa: return "BinaryDsa";
        case TextMd5: return "TextMd5";
    }
    return "unknown";
}

std::string StatusText(Status status) {
    switch (status) {
        case SFX_ERROR_FILE_NOT_FOUND: return "2, file not found";
        case SFX_ERROR_NOT_ENOUGH_MEMORY: return "8, not enough memory";
        case SFX_ERROR_CANNOT_MAKE: return "82, cannot make";
        case SFX_ERROR_INVALID_PARAMETER: return "87, invalid parameter";
        case SFX_ERROR_FILE_INVALID: return "1006, file invalid";
        case SFX_E_BAD_CMDP: return "-1, bad CMDP";
        case SFX_E_SIGNATURE: return Hex(status) + ", signature";
        case SFX_E_PACKAGE: return Hex(status) + ", package";
        default: return "Windows error " + std::to_string(status);
    }
}

// On failure `facts` holds only what was learned up to that step and `archive` may be partly set
// up, so neither should be used as a complete result.
Status OpenLauncher(const std::string& path, const DsaPublicKey* key, SfxArchive& archive, LauncherFacts& facts,
                    std::string& failed) {
    // Must come first, because the signed length found here fixes where the trailer is looked for,
    // even when no key is given.
    Status status = DetectSignature(path.c_str(), nullptr, &facts.kind, &facts.signedLength);
    if (status == SFX_E_SIGNATURE) {
        failed = "signature block: none at the end of the file or before its certificate table";
        return status;
    }
    if (status != SFX_OK) {
        failed = "open: the file cannot be read (Windows error " + std::to_string(status) + ")";
        return status;
    }
    if (key) {
        status = VerifyFileWithKey(path.c_str(), *key);
        if (status != SFX_OK) {
            // The verification above has already failed; the signature kind only selects the
            // wording.
            failed = facts.kind == TextMd5
                         ? "signature: a bare MD5 digest (TextMd5) proves nothing and is refused"
                         : std::string("signature: the ") + SignatureKindName(facts.kind) + " signature over [0, " +
                               std::to_string(facts.signedLength) + ") does not verify with this key";
            if (facts.kind == BinaryDsa && BytesAfterBinaryBlock(path, facts.signedLength) > 0) {
                failed += " (a certificate table follows it: Authenticode signing rewrites header bytes that the "
                          "signature covers)";
            }
            return status;
        }
    }
    // This stream belongs to the caller's archive and stays open on success, so entries can be
    // read from it later.
    if (!archive.stream.OpenRead(path.c_str())) {
        failed = "open: the file cannot be read";
        return SFX_ERROR_FILE_NOT_FOUND;
    }
    facts.fileSize = archive.stream.Size();
    // Both tests must precede the subtraction below: a signed region shorter than the trailer
    // would wrap to a huge unsigned position.
    if (facts.fileSize < facts.signedLength || facts.signedLength < kSelfExtractTrailerBytes) {
        failed = "trailer: the signed region is too short to end in a self-extract trailer";
        return SFX_ERROR_FILE_INVALID;
    }
    // The trailer is the end of the signed region, not of the file, since the signature block and
    // perhaps a certificate table follow it.
    const std::uint32_t trailer = facts.signedLength - kSelfExtractTrailerBytes;
    archive.stream.Seek(static_cast<std::int32_t>(trailer), SEEK_SET);
    facts.directoryOffset = ReadU32LE(archive.stream);
    char magic[sizeof kSelfExtractMagic];
    std::uint32_t got = 0;
    // A short read counts as a mismatch, so the comparison never sees unfilled bytes.
    if (!archive.stream.Read(magic, sizeof magic, &got) || got != sizeof magic ||
        std::memcmp(magic, kSelfExtractMagic, sizeof magic) != 0) {
        failed = "trailer: no \"KVOsetupSelfExt2\" just before the signature block (not a packed launcher?)";
        return SFX_ERROR_FILE_INVALID;
    }
    if (facts.directoryOffset > trailer) {
        failed = "trailer: the directory offset " + std::to_string(facts.directoryOffset) +
                 " lies beyond the trailer at " + std::to_string(trailer);
        return SFX_ERROR_FILE_INVALID;
    }
    // The directory record has no stored size of its own here; it is whatever lies between its
    // offset and the trailer. With the trailer at 5000 and an offset of 4200, it is 800 bytes.
    // Anything placed between the two would be taken as part of the record.
    facts.directorySize = trailer - facts.directoryOffset;
    // Declared before `level`, so the inflated bytes outlive the stream that is opened on them.
    HeapBlock directory;
    status = InflateRecordAt(archive.stream, facts.directoryOffset, facts.directorySize, directory.data,
                             directory.length);
    if (status != SFX_OK) {
        failed = "directory record: the record at " + std::to_string(facts.directoryOffset) +
                 " is not a full record that inflates (" + StatusText(status) + ")";
        // The caller gets one general status for any inflating failure; the specific one survives
        // only in the text.
        return SFX_ERROR_FILE_INVALID;
    }
    MemoryStream level;
    if (!level.Open(directory.data, directory.length)) {
        failed = "directory: empty";
        return SFX_ERROR_FILE_INVALID;
    }
    // Unlike the inflating step, this one returns the parser's own status unchanged, so callers
    // can tell a missing MODE from a bad CMDP.
    status = archive.ParseDirectory(level);
    switch (status) {
        case SFX_OK: return SFX_OK;
        case SFX_ERROR_INVALID_PARAMETER: failed = "directory: MODE is missing or not \"extract\""; break;
        case SFX_E_BAD_CMDP: failed = "directory: a CMDP record that is not 8 bytes"; break;
        default:
            failed = "directory: a PTRL record that is not 12 bytes, a record that runs past its level, or an "
                     "entry name that is not a plain file name (" + StatusText(status) + ")";
            break;
    }
    return status;
}

// Inflates the main program only to learn whether it can be done, and drops the result on return.
// Other entries get a range check alone, so a damaged record among them is not noticed here.
Status CheckLauncherContents(SfxArchive& archive, const LauncherFacts& facts, std::string& failed) {
    HeapBlock program;
    const Status status =
        InflateRecordAt(archive.stream, archive.mainOffset, archive.mainSize, program.data, program.length);
    if (status != SFX_OK) {
        failed = "main program: the CMDP range [" + std::to_string(archive.mainOffset) + ", +" +
                 std::to_string(archive.mainSize) + ") is not a full record that inflates";
        return SFX_ERROR_FILE_INVALID;
    }
    for (const ArchiveEntry& entry : archive.entries()) {
        // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids a
        // sum that could overflow 32 bits: 0xFFFFFF00 + 0x200 would come out as 0x100. In a signed
        // region of 1000 bytes, an entry at 900 may be 100 bytes long but not 101.
        if (entry.offset > facts.signedLength || entry.size > facts.signedLength - entry.offset) {
            failed = "entry \"" + entry.name + "\": its range runs past the signed region";
            return SFX_ERROR_FILE_INVALID;
        }
    }
    return SFX_OK;
}
