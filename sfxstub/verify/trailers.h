#pragma once
#include <cstdint>

#include "common/status.h"
#include "common/byte_stream.h"

enum SignatureKind : int { TextDsa = 0, BinaryDsa = 1, TextMd5 = 2 };

constexpr std::uint32_t kDsaSignatureBytes = 40;
constexpr std::uint32_t kMd5DigestBytes = 16;
constexpr std::uint32_t kBinaryBlockBytes = 48;  // signature, then the marker
constexpr std::uint32_t kTextDsaBlockBytes = 96;
constexpr std::uint32_t kTextMd5BlockBytes = 48;

extern const char kBinaryDsaMarker[8];  // "KVOSignd"
extern const char kTextDsaMarker[8];    // "KVOSignA"
extern const char kTextMd5Marker[8];    // "KVO_MD5a"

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
    std::uint8_t signature[kDsaSignatureBytes] = {};
};

// Finds the block of an open stream: binary first, then text DSA, then a text digest.
// 0 or SFX_E_SIGNATURE; `block` is written only on success.
Status FindSignatureBlock(ByteStream& stream, SignatureBlock& block);
// The same for a file by path; a failed open returns the stream's error. Outputs are written only
// on success.
Status DetectSignature(const char* path, std::uint8_t* signature, SignatureKind* kind, std::uint32_t* signedLength);
Status FindBinarySignature(ByteStream& stream, std::uint8_t* signature, std::uint32_t* signedLength);
Status FindTextSignature(ByteStream& stream, std::uint8_t* signature, std::uint32_t* signedLength);
Status FindTextDigest(ByteStream& stream, std::uint8_t* digest, std::uint32_t* signedLength);
// True when the `length` bytes at `offset` are the marker's; a length over 8 never matches.
bool MatchMarker(ByteStream& stream, std::uint32_t offset, const char* marker, std::uint32_t length = 8);
void DecodeHex(std::uint8_t* out, std::uint32_t n, const char* text);
