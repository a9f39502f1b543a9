#pragma once
#include <cstdint>

#include "common/byte_stream.h"
#include "common/status.h"
#include "verify/trailers.h"

// The maker's DSA public key: big-endian byte strings, 1024-bit p, 160-bit q.
struct DsaPublicKey {
    std::uint8_t p[128];
    std::uint8_t q[20];
    std::uint8_t g[128];
    std::uint8_t y[128];
};

// The key this build trusts, generated from the SFX_PUBLIC_KEY build setting. It sits behind a
// fixed tag in one object that the key's users reach, so the linker keeps the two together and a
// built launcher's image tells a maker's tool which key it trusts.
constexpr std::uint32_t kPublicKeyTagBytes = 16;
constexpr char kPublicKeyTag[kPublicKeyTagBytes + 1] = "KVOsetupTrustKey";
struct TaggedPublicKey {
    char tag[kPublicKeyTagBytes];
    DsaPublicKey key;
};
static_assert(sizeof(TaggedPublicKey) == kPublicKeyTagBytes + sizeof(DsaPublicKey), "the key follows its tag");
extern const TaggedPublicKey kTaggedPublicKey;
extern const DsaPublicKey& kBuiltInPublicKey;  // kTaggedPublicKey.key
// The key as the built image holds it, which is what the launcher checks with.
const DsaPublicKey& TrustedPublicKey();

// 0 when the stream carries a valid DSA signature of the maker over its signed region. The block
// and the region are both read through `stream`, so that what was checked is what the caller goes
// on to read from it.
Status VerifyStream(ByteStream& stream, const DsaPublicKey& key);
// The second half of that: `block` was found in `stream`; a TextMd5 block is refused unread.
Status CheckSignedRegion(ByteStream& stream, const SignatureBlock& block, const DsaPublicKey& key);

// The same for a file opened here by path, for callers that read nothing more from it.
Status VerifyFile(const char* path);
Status VerifyFileWithKey(const char* path, const DsaPublicKey& key);

// MD5 of bytes [start, end) of a stream or a file; an end of 0 or less counts from the end.
Status DigestStreamRange(ByteStream& stream, std::int32_t start, std::int32_t end, std::uint8_t digest[16]);
Status DigestFileRange(const char* path, std::int32_t start, std::int32_t end, std::uint8_t digest[16]);
// MD5 of a binary-signed region, [0, signedLength) of `stream`. In a PE image whose certificate-table
// entry is set, the checksum and that entry count as zero bytes.
Status DigestSignedRegion(ByteStream& stream, std::uint32_t signedLength, std::uint8_t digest[16]);
void DigestBuffer(const std::uint8_t* data, std::uint32_t length, std::uint8_t digest[16]);
// MD5 of the canonical text form: only the bytes 0x20..0x7F count.
inline bool CountsInTextDigest(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7F; }
Status DigestText(const std::uint8_t* data, std::uint32_t length, std::uint8_t digest[16]);

// 0 or SFX_E_SIGNATURE; the signature is r then s, each as many bytes as q has.
Status CheckDsaSignature(const std::uint8_t digest[16], const std::uint8_t* signature, std::int32_t length);
Status CheckDsaSignatureWithKey(const DsaPublicKey& key, const std::uint8_t digest[16], const std::uint8_t* signature,
                                std::int32_t length);
