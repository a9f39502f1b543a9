/*
 * Finds the signature block that ends a signed file and reports its kind, its bytes and the length
 * of the region before it. Binary blocks are looked for at the very end, then in front of a PE
 * image's certificate table, whose place comes from the PE headers. Text blocks are found by a
 * closing marker near the end and confirmed by an opening one. Each finder seeks before it reads,
 * so they can run one after another on one stream, and FindBlock's order settles which kind wins.
 */
#include "verify/trailers.h"

#include <cstdlib>
#include <cstring>

// These hold exactly 8 bytes with no closing zero, so they must be compared by length, not as C
// strings.
const char kBinaryDsaMarker[8] = {'K', 'V', 'O', 'S', 'i', 'g', 'n', 'd'};
const char kTextDsaMarker[8] = {'K', 'V', 'O', 'S', 'i', 'g', 'n', 'A'};
const char kTextMd5Marker[8] = {'K', 'V', 'O', '_', 'M', 'D', '5', 'a'};
const char kBinaryRsaMarker[8] = {'K', 'V', 'O', 'S', 'i', 'g', 'n', 'R'};

namespace {
// A text block's closing marker may be followed by up to 99 bytes (line ends, say).
constexpr std::uint32_t kTextCandidates = 100;

// The certificate table's offset, read from its directory entry; 0 when there is none.
std::uint32_t CertificateTableOffset(ByteStream& stream) {
    const std::uint32_t entry = CertificateEntryOffset(stream);
    if (entry == 0) return 0;
    stream.Seek(static_cast<std::int32_t>(entry), SEEK_SET);
    // For this directory the first field is a file offset, not an address in the loaded image, so
    // it compares with stream positions as it stands.
    return ReadU32LE(stream);
}

Status FindTextBlock(ByteStream& stream, const char* marker, std::uint32_t payloadBytes, std::uint8_t* out,
                     std::uint32_t* signedLength) {
    std::uint32_t size = stream.Size();
    if (size < 8) return SFX_E_SIGNATURE;
    std::uint32_t closing = 0;
    bool found = false;
    // Walks back from the last place a marker fits, so the marker nearest the end is met first; in
    // a 1000-byte file it tries 992 down to 893.
    for (std::uint32_t i = 0, offset = size - 8; i < kTextCandidates && offset > 0; ++i, --offset) {
        if (MatchMarker(stream, offset, marker)) {
            closing = offset;
            found = true;
            break;
        }
    }
    // Only the last closing marker counts; a misplaced partner fails without trying earlier ones.
    const std::uint32_t hexChars = 2 * payloadBytes;
    // Keeps the subtraction below from wrapping: a 40-byte payload needs `closing` to be at least
    // 88. A closing marker at 1000 then puts the opening one at 912.
    if (!found || closing < 8 + hexChars) return SFX_E_SIGNATURE;
    const std::uint32_t opening = closing - 8 - hexChars;
    const std::uint32_t blockBytes = 16 + hexChars;
    char block[16 + 2 * kDsaSignatureBytes];
    std::uint32_t got = 0;
    stream.Seek(static_cast<std::int32_t>(opening), SEEK_SET);
    if (!stream.Read(block, blockBytes, &got) || got != blockBytes) return SFX_E_SIGNATURE;
    if (std::memcmp(block, marker, 8) != 0) return SFX_E_SIGNATURE;
    if (out) DecodeHex(out, payloadBytes, block + 8);
    if (signedLength) *signedLength = opening;
    return SFX_OK;
}
}  // namespace

std::uint32_t CertificateEntryOffset(ByteStream& stream, PeKind* kind, std::uint32_t* checksumAt) {
    constexpr std::uint32_t kCoffHeaderBytes = 20;
    constexpr std::uint32_t kSecurityDirectory = 4;
    // The checksum precedes every field that PE32+ widens, so it lies at one place in both kinds.
    constexpr std::uint32_t kChecksumAt = 64;
    if (kind) *kind = NotPe;
    if (checksumAt) *checksumAt = 0;
    stream.Seek(0, SEEK_SET);
    const std::uint16_t mz = ReadU16LE(stream);
    if (mz != 0x5A4D && mz != 0x4D5A) return 0;
    stream.Seek(60, SEEK_SET);
    const std::uint32_t peOffset = ReadU32LE(stream);
    static const char kPeSignature[4] = {'P', 'E', 0, 0};
    if (!MatchMarker(stream, peOffset, kPeSignature, 4)) return 0;
    // MatchMarker has left the position just past the 4 signature bytes, so 16 more reach the COFF
    // header's field for the optional header's size.
    stream.Seek(16, SEEK_CUR);
    const std::uint32_t optionalBytes = ReadU16LE(stream);
    const std::uint32_t optional = peOffset + 4 + kCoffHeaderBytes;
    stream.Seek(static_cast<std::int32_t>(optional), SEEK_SET);
    const std::uint16_t magic = ReadU16LE(stream);
    // PE32+ widens the image base and the four stack and heap sizes, which moves the directory
    // count and the directories 16 bytes further.
    std::uint32_t countAt = 0;
    if (magic == Pe32) {
        countAt = 92;
    } else if (magic == Pe32Plus) {
        countAt = 108;
    } else {
        return 0;
    }
    // Set before the size checks: an image whose headers are too short for the entry still reports
    // its kind, with a result of 0.
    if (kind) *kind = static_cast<PeKind>(magic);
    const std::uint32_t directoriesAt = countAt + 4;
    // The header must hold directories 0 to 4, both by its declared size and by its count.
    if (optionalBytes < directoriesAt + 8 * (kSecurityDirectory + 1)) return 0;
    stream.Seek(static_cast<std::int32_t>(optional + countAt), SEEK_SET);
    if (ReadU32LE(stream) < kSecurityDirectory + 1) return 0;
    if (checksumAt) *checksumAt = optional + kChecksumAt;
    // With the PE signature at 0x80 the optional header starts at 0x98, so the checksum lies at
    // 0xD8 and this entry at 0x118 in PE32 or 0x128 in PE32+.
    return optional + directoriesAt + 8 * kSecurityDirectory;
}

bool CertificateEntrySet(ByteStream& stream, std::uint32_t entryAt) {
    if (entryAt == 0) return false;
    stream.Seek(static_cast<std::int32_t>(entryAt), SEEK_SET);
    const std::uint32_t offset = ReadU32LE(stream);
    // The size follows the offset directly, so the second read needs no seek; it runs only when
    // the offset is 0.
    return offset != 0 || ReadU32LE(stream) != 0;
}

bool MatchMarker(ByteStream& stream, std::uint32_t offset, const char* marker, std::uint32_t length) {
    char bytes[8];
    if (length > sizeof bytes) return false;
    std::uint32_t got = 0;
    stream.Seek(static_cast<std::int32_t>(offset), SEEK_SET);
    if (!stream.Read(bytes, length, &got) || got != length) return false;
    return std::memcmp(bytes, marker, length) == 0;
}

void DecodeHex(std::uint8_t* out, std::uint32_t n, const char* text) {
    for (std::uint32_t i = 0; i < n; ++i) {
        // The closing zero stops strtoul after two digits, so "4F" gives 0x4F whatever digits come
        // next.
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        out[i] = static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16));
    }
}

namespace {
// Where a binary block's marker stands: the last 8 bytes, or, since a signed executable must end
// with its certificate table, just before that table, possibly followed by up to 7 zero bytes of
// alignment. `minimum` is the smallest block the marker may close. 0 when it stands nowhere.
std::uint32_t FindBinaryMarker(ByteStream& stream, const char* marker, std::uint32_t minimum) {
    const std::uint32_t size = stream.Size();
    if (size < minimum) return 0;
    if (MatchMarker(stream, size - 8, marker)) return size - 8;
    std::uint32_t table = CertificateTableOffset(stream);
    if (table == 0) return 0;
    // Seven steps back from an offset above 7 cannot pass 0. With the table at 1008 and three zero
    // bytes before it, the block ends at 1005 and its marker stands at 997.
    if (table > 7) {
        for (int step = 0; step < 7; ++step) {
            stream.Seek(static_cast<std::int32_t>(table - 1), SEEK_SET);
            if (ReadU8(stream) != 0) break;
            --table;
        }
    }
    // The minimum keeps the callers' subtractions from wrapping: 48 leaves a DSA marker at 40 or
    // later, 13 leaves a strong one at 5 or later.
    if (table < minimum || !MatchMarker(stream, table - 8, marker)) return 0;
    return table - 8;
}
}  // namespace

Status FindBinarySignature(ByteStream& stream, std::uint8_t* signature, std::uint32_t* signedLength) {
    const std::uint32_t marker = FindBinaryMarker(stream, kBinaryDsaMarker, kBinaryBlockBytes);
    if (marker == 0) return SFX_E_SIGNATURE;
    const std::uint32_t start = marker - kDsaSignatureBytes;
    std::uint8_t bytes[kDsaSignatureBytes];
    stream.Seek(static_cast<std::int32_t>(start), SEEK_SET);
    stream.Read(bytes, kDsaSignatureBytes);
    if (signature) std::memcpy(signature, bytes, kDsaSignatureBytes);
    if (signedLength) *signedLength = start;
    return SFX_OK;
}

Status FindStrongSignature(ByteStream& stream, SignatureBlock& block) {
    const std::uint32_t marker = FindBinaryMarker(stream, kBinaryRsaMarker, kStrongBlockTailBytes + 1);
    if (marker == 0) return SFX_E_SIGNATURE;
    stream.Seek(static_cast<std::int32_t>(marker - 4), SEEK_SET);
    const std::uint32_t length = ReadU32LE(stream);
    // The length comes from the file, so it is bounded before it sizes a read into the 512-byte
    // array. A 384-byte signature whose marker stands at 10396 has its length at 10392 and a
    // signed region of 10008 bytes.
    if (length == 0 || length > kRsaMaxSignatureBytes || marker - 4 < length) return SFX_E_SIGNATURE;
    SignatureBlock found;
    found.kind = BinaryRsa;
    found.signedLength = marker - 4 - length;
    found.signatureBytes = length;
    std::uint32_t got = 0;
    stream.Seek(static_cast<std::int32_t>(found.signedLength), SEEK_SET);
    if (!stream.Read(found.signature, length, &got) || got != length) return SFX_E_SIGNATURE;
    block = found;
    return SFX_OK;
}

Status FindTextSignature(ByteStream& stream, std::uint8_t* signature, std::uint32_t* signedLength) {
    return FindTextBlock(stream, kTextDsaMarker, kDsaSignatureBytes, signature, signedLength);
}

Status FindTextDigest(ByteStream& stream, std::uint8_t* digest, std::uint32_t* signedLength) {
    return FindTextBlock(stream, kTextMd5Marker, kMd5DigestBytes, digest, signedLength);
}

namespace {
// A finder that fails leaves `found` as it was, so one struct serves the whole chain. The strong
// finder fills in kind and size itself, hence its empty branch; the DSA kinds keep the default of
// 40 bytes, and only the text digest has to set 16.
Status FindBlock(ByteStream& stream, bool strongToo, SignatureBlock& block) {
    SignatureBlock found;
    if (FindBinarySignature(stream, found.signature, &found.signedLength) == SFX_OK) {
        found.kind = BinaryDsa;
    } else if (strongToo && FindStrongSignature(stream, found) == SFX_OK) {
    } else if (FindTextSignature(stream, found.signature, &found.signedLength) == SFX_OK) {
        found.kind = TextDsa;
    } else if (FindTextDigest(stream, found.signature, &found.signedLength) == SFX_OK) {
        found.kind = TextMd5;
        found.signatureBytes = kMd5DigestBytes;
    } else {
        return SFX_E_SIGNATURE;
    }
    block = found;
    return SFX_OK;
}
}  // namespace

Status FindSignatureBlock(ByteStream& stream, SignatureBlock& block) { return FindBlock(stream, true, block); }

Status FindDsaSignatureBlock(ByteStream& stream, SignatureBlock& block) { return FindBlock(stream, false, block); }

Status DetectSignature(const char* path, std::uint8_t* signature, SignatureKind* kind, std::uint32_t* signedLength) {
    FileStream stream;
    if (!stream.OpenRead(path)) return stream.lastError;
    SignatureBlock block;
    // Its callers give 40 bytes for the signature: the three DSA-era forms only.
    const Status status = FindDsaSignatureBlock(stream, block);
    if (status != SFX_OK) return status;
    if (signature) std::memcpy(signature, block.signature, block.signatureBytes);
    if (kind) *kind = block.kind;
    if (signedLength) *signedLength = block.signedLength;
    return SFX_OK;
}
