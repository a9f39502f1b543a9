#pragma once
#include <cstdint>

#include "common/byte_stream.h"
#include "common/status.h"
#include "verify/trailers.h"

namespace CryptoPP {
class HashTransformation;
}

// The maker's DSA public key: big-endian byte strings, 1024-bit p, 160-bit q.
struct DsaPublicKey {
    std::uint8_t p[128];
    std::uint8_t q[20];
    std::uint8_t g[128];
    std::uint8_t y[128];
};

// The maker's strong key: RSA, checked over SHA-256 (PKCS #1 v1.5). The modulus is a big-endian
// number of 3072 to 4096 bits with leading zero bytes in front of it; e is big-endian too.
constexpr std::uint32_t kRsaModulusSlotBytes = 512;
constexpr std::uint32_t kRsaMinModulusBits = 3072;
struct RsaPublicKey {
    std::uint8_t n[kRsaModulusSlotBytes];
    std::uint8_t e[4];
};

// Which check a key makes. The key decides it, never the file: a launcher that trusts a strong key
// looks for nothing but a strong block, so no file can offer it the MD5 check instead.
enum class KeyKind : int { Dsa = 0, Rsa = 1 };
struct PublicKey {
    KeyKind kind = KeyKind::Dsa;
    DsaPublicKey dsa{};
    RsaPublicKey rsa{};
    PublicKey() = default;
    PublicKey(const DsaPublicKey& key) : kind(KeyKind::Dsa), dsa(key) {}  // NOLINT: every DSA key is one
    PublicKey(const RsaPublicKey& key) : kind(KeyKind::Rsa), rsa(key) {}  // NOLINT
};

// The keys this build trusts, generated from the SFX_PUBLIC_KEY build setting: one slot for each
// kind, of which at most one holds a key. Each sits behind a fixed tag in one object that the key's
// users reach, so the linker keeps the two together and a built launcher's image tells a maker's
// tool which key it trusts. The DSA slot keeps the layout that stubs have always had.
constexpr std::uint32_t kPublicKeyTagBytes = 16;
constexpr char kPublicKeyTag[kPublicKeyTagBytes + 1] = "KVOsetupTrustKey";
constexpr char kStrongKeyTag[kPublicKeyTagBytes + 1] = "KVOsetupTrustRsa";
struct TaggedPublicKey {
    char tag[kPublicKeyTagBytes];
    DsaPublicKey key;
};
struct TaggedStrongKey {
    char tag[kPublicKeyTagBytes];
    RsaPublicKey key;
};
static_assert(sizeof(TaggedPublicKey) == kPublicKeyTagBytes + sizeof(DsaPublicKey), "the key follows its tag");
static_assert(sizeof(TaggedStrongKey) == kPublicKeyTagBytes + sizeof(RsaPublicKey), "the key follows its tag");
extern const TaggedPublicKey kTaggedPublicKey;
extern const TaggedStrongKey kTaggedStrongKey;
extern const DsaPublicKey& kBuiltInPublicKey;  // kTaggedPublicKey.key
extern const RsaPublicKey& kBuiltInStrongKey;  // kTaggedStrongKey.key
// True when the strong slot holds a key: then it alone counts, whatever the DSA slot holds.
bool HoldsKey(const RsaPublicKey& key);
// The DSA slot as the built image holds it.
const DsaPublicKey& TrustedDsaKey();
// The key as the built image holds it, which is what the launcher checks with.
PublicKey TrustedPublicKey();

// 0 when the stream carries a valid signature of the maker over its signed region, of the kind the
// key makes. The block and the region are both read through `stream`, so that what was checked is
// what the caller goes on to read from it.
Status VerifyStream(ByteStream& stream, const PublicKey& key);
// The block that `key` checks: a strong key's only, else the DSA kinds in their order (a strong
// block is never a DSA key's). 0 or SFX_E_SIGNATURE; `block` is written only on success.
Status FindBlockForKey(ByteStream& stream, const PublicKey& key, SignatureBlock& block);
// The second half of that: `block` was found in `stream`; a TextMd5 block is refused unread, and
// so is a block of the other kind than the key's.
Status CheckSignedRegion(ByteStream& stream, const SignatureBlock& block, const PublicKey& key);

// The same for a file opened here by path, for callers that read nothing more from it.
Status VerifyFile(const char* path);
Status VerifyFileWithKey(const char* path, const PublicKey& key);

// MD5 of bytes [start, end) of a stream or a file; an end of 0 or less counts from the end.
Status DigestStreamRange(ByteStream& stream, std::int32_t start, std::int32_t end, std::uint8_t digest[16]);
Status DigestFileRange(const char* path, std::int32_t start, std::int32_t end, std::uint8_t digest[16]);
// Feeds a binary-signed region, [0, signedLength) of `stream`, piece by piece to `sink`. In a PE
// image whose certificate-table entry is set, the checksum and that entry count as zero bytes.
using RegionSink = void (*)(void* context, const std::uint8_t* data, std::uint32_t length);
Status FeedSignedRegion(ByteStream& stream, std::uint32_t signedLength, RegionSink sink, void* context);
// The same into a Crypto++ hash (a signer's message accumulator, say).
Status HashSignedRegion(ByteStream& stream, std::uint32_t signedLength, CryptoPP::HashTransformation& hash);
// Its MD5, and its SHA-256.
Status DigestSignedRegion(ByteStream& stream, std::uint32_t signedLength, std::uint8_t digest[16]);
constexpr std::uint32_t kSha256Bytes = 32;
Status DigestSignedRegionSha256(ByteStream& stream, std::uint32_t signedLength, std::uint8_t digest[kSha256Bytes]);
void DigestBuffer(const std::uint8_t* data, std::uint32_t length, std::uint8_t digest[16]);
// MD5 of the canonical text form: only the bytes 0x20..0x7F count.
inline bool CountsInTextDigest(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7F; }
Status DigestText(const std::uint8_t* data, std::uint32_t length, std::uint8_t digest[16]);

// 0 or SFX_E_SIGNATURE; the signature is r then s, each as many bytes as q has.
Status CheckDsaSignature(const std::uint8_t digest[16], const std::uint8_t* signature, std::int32_t length);
Status CheckDsaSignatureWithKey(const DsaPublicKey& key, const std::uint8_t digest[16], const std::uint8_t* signature,
                                std::int32_t length);
// 0 or SFX_E_SIGNATURE: `signature` (as many bytes as n has) is the RSASSA-PKCS1-v1_5 signature
// of `key` over the SHA-256 `digest`. A modulus under 3072 bits is refused.
Status CheckRsaSignature(const RsaPublicKey& key, const std::uint8_t digest[kSha256Bytes], const std::uint8_t* signature,
                         std::uint32_t length);
