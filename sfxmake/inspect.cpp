/*
 * Lists, verifies and extracts launchers for the command line. Each command first tests the path
 * with CheckReadable and then opens it into one SfxArchive, whose stream serves the image search,
 * the archive check and the reading of entries. Listing passes no key, while verify and extract
 * settle a key first and hand it to OpenWithChosenKey. The offsets and sizes in LauncherFacts and
 * in the archive are used only after that open has succeeded.
 */
#include "inspect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/archive_checks.h"
#include "output/status_words.h"
#include "keys/checking_key.h"
#include "container/package_record.h"
#include "platform/file_calls.h"
#include "output/file_io.h"
#include "keys/key_fingerprint.h"
#include "output/reading_progress.h"
#include "common/join_path.h"
#include "stub/pe_image.h"
#include "output/report.h"
#include "keys/signed_file.h"
#include "keys/signer.h"
#include "stub/stub_key.h"
#include "output/utc_time.h"
#include "signing/certificate_table.h"

namespace {
// The inflated main program gets this name whatever its entry is called; an entry listed as
// "app.exe" still comes out raw beside it under its own name.
constexpr char kMainProgramName[] = "setup.ovr";

// The launcher's own reader tells a missing file only by a Windows code; say it plainly first.
bool CheckReadable(const std::string& path, std::string& error) {
    FileFacts facts;
    if (!StatPath(path, facts)) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The casts of entry offsets to std::int32_t in ContentKind rely on this limit.
    if (facts.size >= kMaxFileBytes) {
        error = path + ": 2 GiB or more; the launcher reads files below 2 GiB only";
        return false;
    }
    return true;
}

// What an entry's bytes are, told by their magic or their closing text block. A text block's
// closing marker starts at most 107 bytes before the end and its opening one 88 bytes earlier,
// so the head and the last 195 bytes tell it all, however large the entry.
const char* ContentKind(FileStream& stream, const ArchiveEntry& entry) {
    constexpr std::uint32_t kTextTailBytes = 107 + 88;
    // The array takes its length from kFullRecordMagic and is compared with kDuplicateRecordMagic
    // over that same length, so the second magic must not be the shorter one.
    char magic[sizeof kFullRecordMagic] = {};
    stream.Seek(static_cast<std::int32_t>(entry.offset), SEEK_SET);
    // An entry shorter than the magic skips the read and can only be text or "other".
    if (entry.size >= sizeof magic && stream.Read(magic, sizeof magic)) {
        if (std::memcmp(magic, kFullRecordMagic, sizeof magic) == 0) return "full record";
        if (std::memcmp(magic, kDuplicateRecordMagic, sizeof magic) == 0) return "duplicate record";
    }
    // A 50-byte entry is read whole. Of a 1000-byte entry at offset 4096, the read starts at 4096
    // + 1000 - 195 = 4901.
    const std::uint32_t tail = entry.size < kTextTailBytes ? entry.size : kTextTailBytes;
    stream.Seek(static_cast<std::int32_t>(entry.offset + entry.size - tail), SEEK_SET);
    StreamBlock bytes(stream, tail);
    MemoryStream view;
    // The tail gets a stream of its own, so that the search ends where the entry ends and not at
    // the end of the launcher.
    if (bytes && view.Open(bytes.get(), tail) && FindTextSignature(view, nullptr, nullptr) == SFX_OK) {
        return "text-signed file";
    }
    return "other";
}

// The fingerprint of the key the image trusts, or why none is found.
std::string TrustedKeyText(ByteStream& stream) {
    PublicKey key;
    const StubKeySearch result = FindStubKey(stream, key);
    if (result == StubKeySearch::Found) return KeyLabel(key);
    if (result == StubKeySearch::Blank) return "none (a blank stub: build or stub writes the signing key into it)";
    return std::string("none found: ") + StubKeyProblem(result);
}

// Prints the key chosen (see ChooseCheckingKey), and checks the archive open as `archive.stream`
// with that key; a signature that fails says what the keys suggest.
Status OpenWithChosenKey(const CheckingKey& choice, SfxArchive& archive, LauncherFacts& facts, std::string& failed) {
    std::printf("%s\n", CheckingKeyLine(choice).c_str());
    // A blank stub ends here even when a key was given, before any signature is checked.
    if (choice.imageBlank) {
        failed = "the launcher's image is a blank stub that trusts no key: every launcher refuses it (1006); pack "
                 "it without --allow-foreign-stub, which stamps it with the signing key";
        return SFX_E_SIGNATURE;
    }
    // check tells which step failed, so that the hint about keys is added only to a failed
    // signature and not to damage elsewhere. A TextMd5 signature gets no such hint either.
    ArchiveCheck check = ArchiveCheck::None;
    const Status status = OpenLauncherArchive(&choice.key, archive, facts, failed, &check);
    if (check == ArchiveCheck::Signature && facts.kind != TextMd5) failed += "; " + SignatureHint(choice);
    return status;
}

// A blank stub needs no key to be told that no launcher accepts it.
bool CheckableWith(const CheckingKey& choice) { return choice.chosen || choice.imageBlank; }

// Finds the main program's name by its byte range: the first entry with the same offset and the
// same size gives it.
std::string MainRecordName(const SfxArchive& archive) {
    for (const ArchiveEntry& entry : archive.entries()) {
        if (entry.offset == archive.mainOffset && entry.size == archive.mainSize) return " (" + entry.name + ")";
    }
    return " (not listed)";
}
}  // namespace

int ListLauncher(const std::string& path) {
    SfxArchive archive;
    LauncherFacts facts;
    std::string failed;
    if (!CheckReadable(path, failed)) return Fail(failed);
    if (OpenLauncherFile(path, archive, failed) != SFX_OK) return Fail(path + ": " + failed);
    ArchiveCheck check = ArchiveCheck::None;
    // The null key asks for the structure without a signature check; check records where reading
    // stopped, which the stub test below needs.
    const Status status = OpenLauncherArchive(nullptr, archive, facts, failed, &check);
    PeKind image = NotPe;
    // Called for image alone; the offset it returns is not used.
    CertificateEntryOffset(archive.stream, &image);
    // A stub before packing has no signature block yet; which key it trusts is still worth telling.
    const bool stub = status != SFX_OK && check == ArchiveCheck::SignatureBlock && image != NotPe;
    // Past this line the file is either an opened archive or a stub, and the stub branch returns
    // before facts is read.
    if (status != SFX_OK && !stub) return Fail(path + ": " + failed);
    std::printf("file        %s, %u bytes\n", path.c_str(), archive.stream.Size());
    std::printf("image       %s\n", PeKindName(image));
    std::printf("trusted key %s\n", TrustedKeyText(archive.stream).c_str());
    if (stub) {
        std::printf("archive     none: a stub, not a packed launcher\n");
        return 0;
    }
    std::printf("signature   %s, signed length %u\n", SignatureKindName(facts.kind), facts.signedLength);
    const std::uint32_t blockBytes = BinaryBlockBytes(facts.kind, facts.signatureBytes);
    // With a signed length of 10000 and a block of 300 bytes, blockEnd is 10300, and a file of
    // 10304 bytes shows 4 bytes after it. A block size of 0 prints no such line.
    const std::uint32_t blockEnd = facts.signedLength + blockBytes;
    if (blockBytes != 0 && facts.fileSize > blockEnd) {
        std::printf("after it    %u bytes (alignment and certificate table)\n", facts.fileSize - blockEnd);
    }
    std::printf("%s\n", CertificateTableLine(archive.stream).c_str());
    // The trailer is the last part of the signed range, so it starts its own length before
    // signedLength.
    std::printf("trailer     at %u: directory record at %u, %u bytes\n",
                facts.signedLength - kSelfExtractTrailerBytes, facts.directoryOffset, facts.directorySize);
    std::printf("mode        extract\n");
    std::printf("template    %s\n", archive.commandTemplate().c_str());
    std::printf("sfx name    %s\n", archive.sfxName().empty() ? "(none)" : archive.sfxName().c_str());
    std::printf("main        offset %u, %u bytes%s\n", archive.mainOffset, archive.mainSize,
                MainRecordName(archive).c_str());
    std::printf("entries     %zu\n", archive.entries().size());
    // Starts at the length of the heading "name" and grows to the longest entry name, so the
    // columns stay aligned.
    int width = 4;
    for (const ArchiveEntry& entry : archive.entries()) width = std::max(width, static_cast<int>(entry.name.size()));
    std::printf("  %-*s  %10s  %10s  %-20s  %s\n", width, "name", "offset", "size", "time", "content");
    for (const ArchiveEntry& entry : archive.entries()) {
        std::printf("  %-*s  %10u  %10u  %-20s  %s\n", width, entry.name.c_str(), entry.offset, entry.size,
                    IsoTime(entry.time).c_str(), ContentKind(archive.stream, entry));
    }
    return 0;
}

// A file that does not open as expected or fails a check is a result, printed as FAILED. A path
// that cannot be read, or a file without a key to check it, goes through Fail instead.
int Verify(const std::string& path, const GivenKey& given, ProgressStyle style) {
    SfxArchive archive;
    LauncherFacts facts;
    std::string failed;
    if (!CheckReadable(path, failed)) return Fail(failed);
    if (OpenLauncherFile(path, archive, failed) != SFX_OK) {
        std::printf("FAILED %s\n", failed.c_str());
        return kExitFailure;
    }
    // The key is settled before the progress shows, so that a refusal is the one line on stderr.
    const bool launcher = IsLauncherFile(archive.stream);
    // Only a launcher has an image to search; any other file depends on the given or the built-in
    // key.
    const CheckingKey choice = launcher ? ChooseCheckingKey(archive.stream, given) : ChooseSingleFileKey(given);
    if (!CheckableWith(choice)) return Fail(NoKeyRefusal(path, choice));
    ReadingProgress progress("verify", path, archive.stream, style);
    if (!launcher) return VerifySignedFile(path, archive.stream, choice, *progress);
    Status status = OpenWithChosenKey(choice, archive, facts, failed);
    if (status == SFX_OK) {
        // mainSize is known only once the archive is open, so the total grows here, before the
        // contents are read.
        progress->AddToTotal(archive.mainSize);
        status = CheckLauncherContents(archive, facts, failed);
    }
    if (status != SFX_OK) {
        std::printf("FAILED %s\n", failed.c_str());
        return kExitFailure;
    }
    progress->Finish();
    std::printf("OK %s: %s signature over [0, %u), %zu entries\n", path.c_str(), SignatureKindName(facts.kind),
                facts.signedLength, archive.entries().size());
    std::printf("%s\n", CertificateTableLine(archive.stream).c_str());
    return 0;
}

int ExtractLauncher(const std::string& path, const GivenKey& given, const std::string& directory,
                    ProgressStyle style) {
    SfxArchive archive;
    LauncherFacts facts;
    std::string failed;
    if (!CheckReadable(path, failed)) return Fail(failed);
    if (OpenLauncherFile(path, archive, failed) != SFX_OK) return Fail(path + ": " + failed);
    const CheckingKey choice = ChooseCheckingKey(archive.stream, given);
    if (!CheckableWith(choice)) return Fail(NoKeyRefusal(path, choice));
    ReadingProgress progress("extract", path, archive.stream, style);
    // The signature is checked before the directory is made, so a launcher that fails it leaves
    // nothing on disk.
    if (OpenWithChosenKey(choice, archive, facts, failed) != SFX_OK) return Fail(path + ": " + failed);
    progress->AddToTotal(archive.mainSize);
    // A listed main program counts twice in the total: once for inflating it, once for copying its
    // record out as an entry.
    for (const ArchiveEntry& entry : archive.entries()) progress->AddToTotal(entry.size);
    if (!MakeDirectory(directory)) {
        return Fail(directory + ": " + std::strerror(errno));
    }
    const std::string mainPath = JoinPath(directory, kMainProgramName);
    Status status = archive.ExtractMainProgram(mainPath.c_str());
    if (status != SFX_OK) return Fail(mainPath + ": the main program does not unpack (" + StatusText(status) + ")");
    // Entry by entry, so that a failure names its entry; a failed one leaves no partial file.
    for (const ArchiveEntry& entry : archive.entries()) {
        status = archive.ExtractFile(directory.c_str(), entry);
        if (status == SFX_OK) continue;
        // SFX_ERROR_FILE_INVALID is worded by StatusText directly. For other codes the system's
        // words are tried first, and StatusText steps in when they are empty.
        const std::string words = status == SFX_ERROR_FILE_INVALID ? std::string() : SystemErrorText(status);
        return Fail(JoinPath(directory, entry.name.c_str()) + ": the entry does not unpack (" +
                    (words.empty() ? StatusText(status) : words) + ")");
    }
    progress->Finish();
    return 0;
}
