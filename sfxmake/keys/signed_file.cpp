/*
 * Checks a single signed file with a chosen key and words the result, and tells such files apart
 * from launchers. VerifySignedFile finds the block that the key can check, has its region
 * verified, describes what the block covers and prints one OK or FAILED line. The verdict comes
 * from CheckSignedRegion alone; the helpers only supply text. All of them work on the caller's one
 * open stream, which several of them search or read again.
 */
#include "keys/signed_file.h"

#include <algorithm>
#include <cstdio>

#include "keys/key_fingerprint.h"
#include "keys/signer.h"
#include "output/report.h"
#include "output/status_words.h"
#include "stub/packed_trailer.h"
#include "stub/pe_image.h"
#include "stub/stub_key.h"
#include "verify/verify.h"

namespace {
// 1573008 as "1,573,008": sizes a person compares with what ls or Explorer shows.
std::string Grouped(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so that earlier insertions don't shift later ones: 1573008 becomes
    // 1573,008 at 7, then 1,573,008 at 4, and stops at 1. A three-digit number gets no leading
    // comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The bytes of [0, length) that a text signature counts.
std::uint64_t PrintableBytes(ByteStream& stream, std::uint32_t length) {
    std::uint64_t printable = 0;
    for (std::uint32_t start = 0; start < length;) {
        const std::uint32_t count = std::min(kTransferBufferBytes, length - start);
        // A failed seek or read ends the count early and returns what was counted so far; the
        // number is only displayed and decides nothing.
        if (!SeekToRange(stream, start, count)) break;
        StreamBlock block(stream, count);
        if (!block.Complete()) break;
        for (std::uint32_t i = 0; i < count; ++i) printable += CountsInTextDigest(block.get()[i]);
        start += count;
    }
    return printable;
}

// What the block covers, in words: "TextDsa signature over 1,573,008 bytes (...)".
std::string Coverage(ByteStream& stream, const SignatureBlock& block) {
    std::string text = std::string(SignatureKindName(block.kind)) + " signature over " +
                       Grouped(block.signedLength) + " bytes";
    if (block.kind == TextDsa) {
        text += " (" + Grouped(PrintableBytes(stream, block.signedLength)) + " of them printable, which alone count)";
    } else if (block.kind == BinaryDsa || block.kind == BinaryRsa) {
        PeKind image = NotPe;
        const std::uint32_t entryAt = CertificateEntryOffset(stream, &image);
        // The note is added only when the image's certificate-table entry is set, so other binary
        // files get the plain byte count.
        if (CertificateEntrySet(stream, entryAt)) {
            text += std::string(" (a ") + PeKindName(image) + " image: its checksum and certificate-table entry "
                    "count as zero)";
        }
    }
    return text;
}

std::string SignatureFailure(ByteStream& stream, const SignatureBlock& block, const std::string& covered) {
    if (block.kind == TextMd5) return kBareDigest;
    std::string text = "signature: the " + covered + " does not verify with this key; the file changed after "
                       "signing, or it was signed with another key";
    // Bytes beyond the region and its block mean that something was appended: with 1,000 signed
    // bytes and a 48-byte DSA block, any size over 1,048. Text blocks are left out because
    // BinaryBlockBytes gives the binary size for them, which is shorter than a text block. The sum
    // is taken in 64 bits so that it cannot wrap.
    if (block.kind != TextDsa && stream.Size() > std::uint64_t{block.signedLength} + BinaryBlockBytes(block)) {
        text += " (a certificate table follows it: if the image's checksum was not zero when it was signed, "
                "Authenticode signing changed it; sign it again before Authenticode signing)";
    }
    return text;
}
}  // namespace

std::string NoBlockForKey(ByteStream& stream, const PublicKey& key) {
    // Searches again for a block of any kind, since the caller's search was limited to the key's
    // own kind; this tells a mismatched kind from no block at all.
    SignatureBlock offered;
    if (FindSignatureBlock(stream, offered) != SFX_OK) return kNoSignatureBlock;
    return std::string("signature: the file carries a ") + SignatureKindName(offered.kind) + " block, which the " +
           KeyKindText(key) + " key does not check: a key checks its own kind of block alone";
}

bool IsLauncherFile(ByteStream& stream) {
    SignatureBlock block;
    const bool hasBlock = FindSignatureBlock(stream, block) == SFX_OK;
    if (hasBlock && SelfExtractMagicEndsAt(stream, block.signedLength)) return true;
    // Only the headers are read to tell an image with nothing but a block after it; the search for
    // the key slot reads every section.
    if (hasBlock && block.signedLength <= ImageRawEnd(stream)) return false;
    PublicKey key;
    const StubKeySearch search = FindStubKey(stream, key);
    // A blank slot counts as well as a filled one, so a launcher that was never stamped with a key
    // is still recognised.
    return search == StubKeySearch::Found || search == StubKeySearch::Blank;
}

int VerifySignedFile(const std::string& path, ByteStream& stream, const CheckingKey& choice,
                     TerminalProgress& progress) {
    std::printf("%s\n", CheckingKeyLine(choice).c_str());
    SignatureBlock block;
    if (FindBlockForKey(stream, choice.key, block) != SFX_OK) {
        std::printf("FAILED %s\n", NoBlockForKey(stream, choice.key).c_str());
        return kExitFailure;
    }
    // Counting the printable bytes reads a text file's region once more.
    if (block.kind == TextDsa) progress.AddToTotal(block.signedLength);
    const Status status = CheckSignedRegion(stream, block, choice.key);
    // Built before the status is examined because both the signature failure and the OK line quote
    // it.
    const std::string covered = Coverage(stream, block);
    if (status == SFX_E_SIGNATURE) {
        std::printf("FAILED %s\n", SignatureFailure(stream, block, covered).c_str());
        return kExitFailure;
    }
    // Any other status means the region could not be digested, so it is reported as a read failure
    // and not as a bad signature.
    if (status != SFX_OK) {
        std::printf("FAILED signed region: it cannot be read (%s)\n", StatusText(status).c_str());
        return kExitFailure;
    }
    progress.Finish();
    std::printf("OK %s: %s\n", path.c_str(), covered.c_str());
    return 0;
}
