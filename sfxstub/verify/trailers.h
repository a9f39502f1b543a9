#pragma once
#include <cstdint>

#include "common/status.h"
#include "common/byte_stream.h"

enum SignatureKind : int { TextDsa = 0, BinaryDsa = 1, TextMd5 = 2, BinaryRsa = 3 };

constexpr std::uint32_t kDsaSignatureBytes = 40;
constexpr std::uint32_t kMd5DigestBytes = 16;
constexpr std::uint32_t kBinaryBlockBytes = 48;  // signature, then the marker
constexpr std::uint32_t kTextDsaBlockBytes = 96;
constexpr std::uint32_t kTextMd5BlockBytes = 48;
// A strong block: the signature (as many bytes as the key's modulus), its length as a
// little-endian u32, then the marker. Its own marker, so no DSA reader takes it for one of its own.
constexpr std::uint32_t kRsaMaxSignatureBytes = 512;
constexpr std::uint32_t kStrongBlockTailBytes = 12;

extern const char kBinaryDsaMarker[8];  // "KVOSignd"
extern const char kTextDsaMarker[8];    // "KVOSignA"
extern const char kTextMd5Marker[8];    // "KVO_MD5a"
extern const char kBinaryRsaMarker[8];  // "KVOSignR"

// The optional-header kinds of a PE image: PE32 (32-bit) and PE32+ (64-bit).
enum PeKind : int { NotPe = 0, Pe32 = 0x10B, Pe32Plus = 0x20B };

// Where a PE32 or PE32+ image keeps the 8-byte entry (offset, size) of its certificate table, data
// directory 4; 0 when the headers hold no such entry. `kind`, when given, is set in every case;
// `checksumAt`, when given, to where the image's 4-byte checksum lies, or 0 when the entry is 0.
std::uint32_t CertificateEntryOffset(ByteStream& stream, PeKind* kind = nullptr, std::uint32_t* checksumAt = nullptr);
// True when that entry, at `entryAt` (0: none), names a table: its offset or its size is not 0.
bool CertificateEntrySet(ByteStream& stream, std::uint32_t entryAt);

// The block that ends a signed file: its kind, the signature (or, for TextMd5, the digest) bytes,
// and the length of the region it covers, [0, signedLength).
struct SignatureBlock {
    SignatureKind kind = BinaryDsa;
    std::uint32_t signedLength = 0;
    std::uint32_t signatureBytes = kDsaSignatureBytes;  // a strong block's own; 40 for DSA, 16 for TextMd5
    std::uint8_t signature[kRsaMaxSignatureBytes] = {};
};

// Finds the block of an open stream: binary DSA first, then strong, then text DSA, then a text
// digest. 0 or SFX_E_SIGNATURE; `block` is written only on success. What a file offers decides
// the kind here, so this names a block; a check goes by the key (FindBlockForKey).
Status FindSignatureBlock(ByteStream& stream, SignatureBlock& block);
// The same without the strong kind: the blocks a DSA key checks.
Status FindDsaSignatureBlock(ByteStream& stream, SignatureBlock& block);
// A strong block where a binary one stands (at the end, or before a certificate table): its
// length field must be 1 to 512 and the signature must fit before it.
Status FindStrongSignature(ByteStream& stream, SignatureBlock& block);
// The same for a file by path, of the three DSA-era forms (its callers give 40 bytes for the
// signature); a failed open returns the stream's error. Outputs are written only on success.
Status DetectSignature(const char* path, std::uint8_t* signature, SignatureKind* kind, std::uint32_t* signedLength);
Status FindBinarySignature(ByteStream& stream, std::uint8_t* signature, std::uint32_t* signedLength);
Status FindTextSignature(ByteStream& stream, std::uint8_t* signature, std::uint32_t* signedLength);
Status FindTextDigest(ByteStream& stream, std::uint8_t* digest, std::uint32_t* signedLength);
// True when the `length` bytes at `offset` are the marker's; a length over 8 never matches.
bool MatchMarker(ByteStream& stream, std::uint32_t offset, const char* marker, std::uint32_t length = 8);
void DecodeHex(std::uint8_t* out, std::uint32_t n, const char* text);
