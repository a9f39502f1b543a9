#include "keys/signer.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/dsa.h>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <cstdio>

#include "stub/pe_image.h"

namespace {
constexpr std::uint32_t kHalfBytes = kDsaSignatureBytes / 2;
}  // namespace

bool SignDigest(const SigningKey& key, const std::uint8_t digest[16], std::uint8_t signature[kDsaSignatureBytes],
                std::string& error) {
    using CryptoPP::Integer;
    if (key.publicKey.kind != KeyKind::Dsa) {
        error = "a strong (RSA) key makes binary blocks only; text blocks and records are DSA-signed";
        return false;
    }
    try {
        const DsaPublicKey& pub = key.publicKey.dsa;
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

struct RegionSigner::State {
    const SigningKey& key;
    CryptoPP::Weak::MD5 md5;
    // The strong kind: the signer and the accumulator it hashes into. Null when the key's private
    // half could not be read, which Finish reports.
    std::unique_ptr<CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer> signer;
    std::unique_ptr<CryptoPP::PK_MessageAccumulator> accumulator;
    CryptoPP::AutoSeededRandomPool rng;
    std::string failure;

    explicit State(const SigningKey& signing) : key(signing) {
        if (key.publicKey.kind != KeyKind::Rsa) return;
        try {
            CryptoPP::ByteQueue queue;
            queue.Put(key.rsaPrivateKey.data(), key.rsaPrivateKey.size());
            auto made = std::make_unique<CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA256>::Signer>();
            made->AccessKey().Load(queue);
            accumulator.reset(made->NewSignatureAccumulator(rng));
            signer = std::move(made);
        } catch (const CryptoPP::Exception& thrown) {
            failure = std::string("the strong key cannot sign: ") + thrown.what();
        }
    }
};

RegionSigner::RegionSigner(const SigningKey& key) : state_(std::make_unique<State>(key)) {}

RegionSigner::~RegionSigner() = default;

CryptoPP::HashTransformation& RegionSigner::Hash() {
    if (state_->accumulator) return *state_->accumulator;
    return state_->md5;
}

void RegionSigner::Update(const std::uint8_t* data, std::size_t length) { Hash().Update(data, length); }

bool RegionSigner::Finish(Bytes& block, std::string& error) {
    State& state = *state_;
    if (state.key.publicKey.kind == KeyKind::Dsa) {
        std::uint8_t digest[16], signature[kDsaSignatureBytes];
        state.md5.Final(digest);
        if (!SignDigest(state.key, digest, signature, error)) return false;
        block.assign(signature, signature + sizeof signature);
        AppendBytes(block, kBinaryDsaMarker, sizeof kBinaryDsaMarker);
        return true;
    }
    if (!state.signer) {
        error = state.failure;
        return false;
    }
    try {
        Bytes signature(state.signer->SignatureLength());
        const std::size_t length = state.signer->SignAndRestart(state.rng, *state.accumulator, signature.data(), true);
        block.assign(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(length));
        AppendU32LE(block, static_cast<std::uint32_t>(length));
        AppendBytes(block, kBinaryRsaMarker, sizeof kBinaryRsaMarker);
        return true;
    } catch (const CryptoPP::Exception& thrown) {
        error = std::string("signing failed: ") + thrown.what();
        return false;
    }
}

std::uint32_t BinaryBlockBytes(const SigningKey& key) {
    if (key.publicKey.kind == KeyKind::Dsa) return kBinaryBlockBytes;
    return (ModulusBits(key.publicKey.rsa) + 7) / 8 + kStrongBlockTailBytes;
}

std::uint32_t BinaryBlockBytes(const SignatureBlock& block) {
    return block.kind == BinaryRsa ? block.signatureBytes + kStrongBlockTailBytes : kBinaryBlockBytes;
}

std::uint32_t BinaryBlockBytes(SignatureKind kind, std::uint32_t signatureBytes) {
    if (kind == BinaryRsa) return signatureBytes + kStrongBlockTailBytes;
    return kind == BinaryDsa ? kBinaryBlockBytes : 0;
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
    if (bytes.size() >= kMaxFileBytes - BinaryBlockBytes(key)) {
        error = "signed file would reach 2 GiB";
        return false;
    }
    // A PE checksum covers the whole file, so the block makes a set one wrong; cleared, it is also
    // what the check reads once Authenticode signing, which may follow, has set it anew.
    ClearImageChecksum(bytes);
    // Hashed as the launcher will check it, by the same rule: an image that already names a
    // certificate table is signed with its checksum and that entry read as zero.
    MemoryStream region;
    RegionSigner signer(key);
    if (!region.Open(bytes.data(), static_cast<std::uint32_t>(bytes.size())) ||
        HashSignedRegion(region, static_cast<std::uint32_t>(bytes.size()), signer.Hash()) != SFX_OK) {
        error = "out of memory while digesting";
        return false;
    }
    Bytes block;
    if (!signer.Finish(block, error)) return false;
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
