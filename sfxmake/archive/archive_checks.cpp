/*
 * Opens a packed launcher and puts the first check that fails into one line of text. The archive
 * reports which check stopped it and what it had learned of the layout by then; the helpers here
 * pick the wording from those two. Opening the file comes first, because the archive is read
 * through that stream. The content checks come last, since they use the entries, the main
 * program's range and the signed length that a successful opening leaves behind.
 */
#include "archive/archive_checks.h"

#include "container/package_record.h"
#include "keys/signed_file.h"
#include "keys/signer.h"
#include "output/status_words.h"

namespace {
std::string SignatureFailure(const LauncherFacts& facts) {
    if (facts.kind == TextMd5) return kBareDigest;
    std::string text = std::string("signature: the ") + SignatureKindName(facts.kind) + " signature over [0, " +
                       std::to_string(facts.signedLength) + ") does not verify with this key";
    // A block size of zero leaves the hint below out.
    const std::uint32_t blockBytes = BinaryBlockBytes(facts.kind, facts.signatureBytes);
    // Widened to 64 bits so the sum cannot wrap. With 1000 signed bytes and a 100-byte block, a
    // file of 1100 bytes gets no hint and one of 1101 does.
    if (blockBytes != 0 && facts.fileSize > std::uint64_t{facts.signedLength} + blockBytes) {
        text += " (a certificate table follows it: the file was changed, or it was packed with a non-zero PE "
                "checksum before Authenticode signing; pack it again)";
    }
    return text;
}

std::string DirectoryFailure(Status status) {
    switch (status) {
        case SFX_ERROR_INVALID_PARAMETER: return "directory: MODE is missing or not \"extract\"";
        case SFX_E_BAD_CMDP: return "directory: a CMDP record that is not 8 bytes";
        // Several faults share the remaining statuses, so the text lists them and appends the
        // status itself.
        default:
            return "directory: a PTRL record that is not 12 bytes, a record that runs past its level, or an entry "
                   "name that is not a plain file name (" + StatusText(status) + ")";
    }
}

std::string OpeningFailure(ByteStream& stream, const PublicKey* key, const ArchiveOpening& opening,
                           const LauncherFacts& facts) {
    switch (opening.failed) {
        case ArchiveCheck::None:
        case ArchiveCheck::FileOpen: return "open: the file cannot be read";
        // Without a key there is nothing to compare a block with, so only the general message
        // fits.
        case ArchiveCheck::SignatureBlock: return key ? NoBlockForKey(stream, *key) : kNoSignatureBlock;
        case ArchiveCheck::Signature: return SignatureFailure(facts);
        case ArchiveCheck::SignedRegion:
            return "trailer: the signed region is too short to end in a self-extract trailer";
        case ArchiveCheck::TrailerMagic:
            return "trailer: no \"KVOsetupSelfExt2\" just before the signature block (not a packed launcher?)";
        case ArchiveCheck::DirectoryOffset:
            // The subtraction is unsigned: it relies on a signed region long enough to hold the
            // trailer.
            return "trailer: the directory offset " + std::to_string(facts.directoryOffset) +
                   " lies beyond the trailer at " + std::to_string(facts.signedLength - kSelfExtractTrailerBytes);
        case ArchiveCheck::DirectoryRecord:
            return "directory record: the record at " + std::to_string(facts.directoryOffset) +
                   " is not a full record that inflates";
        case ArchiveCheck::Directory: return DirectoryFailure(opening.status);
    }
    return "unknown check";
}
}  // namespace

Status OpenLauncher(const std::string& path, const PublicKey* key, SfxArchive& archive, LauncherFacts& facts,
                    std::string& failed) {
    const Status status = OpenLauncherFile(path, archive, failed);
    if (status != SFX_OK) return status;
    return OpenLauncherArchive(key, archive, facts, failed);
}

Status OpenLauncherFile(const std::string& path, SfxArchive& archive, std::string& failed) {
    if (archive.stream.OpenRead(path.c_str())) return SFX_OK;
    failed = "open: the file cannot be read (Windows error " + std::to_string(archive.stream.lastError) + ")";
    // The Windows error doubles as the status: error 2 appears in the text and is also returned as
    // 2.
    return archive.stream.lastError;
}

Status OpenLauncherArchive(const PublicKey* key, SfxArchive& archive, LauncherFacts& facts, std::string& failed,
                           ArchiveCheck* check) {
    const ArchiveOpening opening = key ? archive.OpenStream(*key) : archive.OpenStreamUnverified();
    // Copied before the status is looked at, because the failure text is built from these facts
    // and callers get them even when the opening fails.
    facts = archive.layout;
    if (check) *check = opening.failed;
    if (opening.status != SFX_OK) failed = OpeningFailure(archive.stream, key, opening, facts);
    return opening.status;
}

Status CheckLauncherContents(SfxArchive& archive, const LauncherFacts& facts, std::string& failed) {
    if (CheckRecordInflates(archive.stream, archive.mainOffset, archive.mainSize) != SFX_OK) {
        failed = "main program: the CMDP range [" + std::to_string(archive.mainOffset) + ", +" +
                 std::to_string(archive.mainSize) + ") is not a full record that inflates";
        return SFX_ERROR_FILE_INVALID;
    }
    // Stops at the first entry out of range. Only ranges are compared here; no entry is read or
    // inflated.
    for (const ArchiveEntry& entry : archive.entries()) {
        // The offset is tested first so that the subtraction cannot wrap. With 1000 signed bytes,
        // offset 900 and size 100 pass, while size 101 fails.
        if (entry.offset > facts.signedLength || entry.size > facts.signedLength - entry.offset) {
            failed = "entry \"" + entry.name + "\": its range runs past the signed region";
            return SFX_ERROR_FILE_INVALID;
        }
    }
    return SFX_OK;
}
