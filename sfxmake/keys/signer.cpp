#include "keys/signer.h"

#include <cryptopp/dsa.h>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/sha.h>

#include <cstdio>

#include "stub/pe_image.h"

namespace {
constexpr std::uint32_t kHalfBytes = kDsaSignatureBytes / 2;
}  // namespace

bool SignDigest(const SigningKey& key, const std::uint8_t digest[16], std::uint8_t signature[kDsaSignatureBytes],
                std::string& error) {
    using CryptoPP::Integer;
    try {
        const DsaPublicKey& pub = key.publicKey;
        CryptoPP::DL_GroupParameters_DSA group;
        group.Initialize(Integer(pub.p, sizeof pub.p), Integer(pub.q, sizeof pub.q), Integer(pub.g, sizeof pub.g));
        const Integer x(key.x, sizeof key.x);
        const Integer h(digest, 16);
        // HMAC-SHA-1 drives the derivation of k, the usual pairing for a 160-bit q; H itself is
        // the MD5 value and goes in as the message representative unchanged.
        const CryptoPP::DL_Algorithm_DSA_RFC6979<Integer, CryptoPP::SHA1> algorithm;
        const Integer k = algorithm.GenerateRandom(x, group.GetSubgroupOrder(), h);
        // Sign() only reduces r and derives s: r starts as g^k mod p.
        Integer r = group.ExponentiateBase(k), s;
        algorithm.Sign(group, x, k, h, r, s);
        if (r.IsZero() || s.IsZero()) {
            error = "signing produced a zero r or s";
            return false;
        }
        r.Encode(signature, kHalfBytes);
        s.Encode(signature + kHalfBytes, kHalfBytes);
        return true;
    } catch (const CryptoPP::Exception& failure) {
        error = std::string("signing failed: ") + failure.what();
        return false;
    }
}

bool BinarySignatureBlock(const SigningKey& key, const std::uint8_t digest[16], Bytes& block, std::string& error) {
    std::uint8_t signature[kDsaSignatureBytes];
    if (!SignDigest(key, digest, signature, error)) return false;
    block.assign(signature, signature + sizeof signature);
    AppendBytes(block, kBinaryDsaMarker, sizeof kBinaryDsaMarker);
    return true;
}

bool TextSignatureBlock(const SigningKey& key, const std::uint8_t digest[16], Bytes& block, std::string& error) {
    std::uint8_t signature[kDsaSignatureBytes];
    if (!SignDigest(key, digest, signature, error)) return false;
    char hex[2 * kDsaSignatureBytes + 1];
    for (std::uint32_t i = 0; i < kDsaSignatureBytes; ++i) std::snprintf(hex + 2 * i, 3, "%02X", signature[i]);
    block.assign(kTextDsaMarker, kTextDsaMarker + sizeof kTextDsaMarker);
    AppendBytes(block, hex, 2 * kDsaSignatureBytes);
    AppendBytes(block, kTextDsaMarker, sizeof kTextDsaMarker);
    AppendBytes(block, "\r\n", 2);
    return true;
}

bool AppendBinarySignature(const SigningKey& key, Bytes& bytes, std::string& error) {
    // The check digests [0, signedLength) with an end of 0 meaning "to the end of the file", so
    // a signature over nothing would be checked against the block itself and never hold.
    if (bytes.empty()) {
        error = "an empty file cannot carry a binary signature that the launcher accepts";
        return false;
    }
    if (bytes.size() >= kMaxFileBytes - kBinaryBlockBytes) {
        error = "signed file would reach 2 GiB";
        return false;
    }
    // A PE checksum covers the whole file, so the block makes a set one wrong; cleared, it is also
    // what the check reads once Authenticode signing, which may follow, has set it anew.
    ClearImageChecksum(bytes);
    // The digest the launcher will check, by the same rule: an image that already names a
    // certificate table is signed with its checksum and that entry read as zero.
    MemoryStream region;
    std::uint8_t digest[16];
    if (!region.Open(bytes.data(), static_cast<std::uint32_t>(bytes.size())) ||
        DigestSignedRegion(region, static_cast<std::uint32_t>(bytes.size()), digest) != SFX_OK) {
        error = "out of memory while digesting";
        return false;
    }
    Bytes block;
    if (!BinarySignatureBlock(key, digest, block, error)) return false;
    AppendBytes(bytes, block.data(), block.size());
    return true;
}

bool AppendTextSignature(const SigningKey& key, Bytes& bytes, std::string& error) {
    if (bytes.size() >= kMaxFileBytes - kTextDsaBlockBytes - 2) {
        error = "signed file would reach 2 GiB";
        return false;
    }
    std::uint8_t digest[16];
    if (DigestText(bytes.data(), static_cast<std::uint32_t>(bytes.size()), digest) != SFX_OK) {
        error = "out of memory while digesting the text";
        return false;
    }
    Bytes block;
    if (!TextSignatureBlock(key, digest, block, error)) return false;
    AppendBytes(bytes, block.data(), block.size());
    return true;
}
