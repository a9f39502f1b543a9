#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"

namespace {

using testfiles::Bytes;

Status Check(const RsaPublicKey& key, const Bytes& digest, const Bytes& signature) {
    return CheckRsaSignature(key, digest.data(), signature.data(), static_cast<std::uint32_t>(signature.size()));
}

TEST(CheckRsaSignature, AcceptsOpenSslSignatures) {
    const RsaPublicKey key = fixtures::StrongKey();
    const auto vectors = fixtures::Vectors("rsa_vectors.txt");
    ASSERT_GE(vectors.size(), 6u);
    for (const auto& v : vectors) {
        EXPECT_EQ(Check(key, v.digest, v.signature), SFX_OK) << "digest beginning " << int(v.digest[0]);
    }
}

TEST(CheckRsaSignature, RefusesAnyFlippedBitOfDigestOrSignature) {
    const RsaPublicKey key = fixtures::StrongKey();
    const auto v = fixtures::Vectors("rsa_vectors.txt").front();
    for (std::size_t bit = 0; bit < 32 * 8; bit += 7) {
        Bytes digest = v.digest;
        digest[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(Check(key, digest, v.signature), SFX_E_SIGNATURE) << bit;
    }
    for (std::size_t bit = 0; bit < v.signature.size() * 8; bit += 61) {
        Bytes signature = v.signature;
        signature[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(Check(key, v.digest, signature), SFX_E_SIGNATURE) << bit;
    }
}

// Signatures whose encoded message is one a lax reader of the padding would take: only the one
// exact form opens.
TEST(CheckRsaSignature, AcceptsOnlyTheOneEncodingOfTheDigest) {
    const RsaPublicKey key = fixtures::StrongKey();
    const auto encodings = fixtures::NamedVectors("rsa_encodings.txt");
    ASSERT_EQ(encodings.size(), 8u);
    for (const auto& e : encodings) {
        EXPECT_EQ(Check(key, e.digest, e.signature), e.name == "valid" ? SFX_OK : SFX_E_SIGNATURE) << e.name;
    }
}

TEST(CheckRsaSignature, RefusesWrongLengthsAndValuesOutOfRange) {
    const RsaPublicKey key = fixtures::StrongKey();
    const auto v = fixtures::Vectors("rsa_vectors.txt").front();
    const Bytes n(key.n + sizeof key.n - v.signature.size(), key.n + sizeof key.n);
    Bytes nPlusOne = n;
    for (std::size_t i = nPlusOne.size(); i-- > 0 && ++nPlusOne[i] == 0;) {
    }
    Bytes longer = v.signature, shorter = v.signature;
    longer.insert(longer.begin(), 0);  // the same number, one byte longer
    shorter.pop_back();
    const struct {
        const char* what;
        Bytes signature;
    } table[] = {
        {"one byte longer", longer},
        {"one byte shorter", shorter},
        {"empty", {}},
        {"zero", Bytes(v.signature.size(), 0)},
        {"the modulus", n},
        {"the modulus plus one", nPlusOne},
        {"all ones", Bytes(v.signature.size(), 0xFF)},
    };
    for (const auto& row : table) EXPECT_EQ(Check(key, v.digest, row.signature), SFX_E_SIGNATURE) << row.what;
    Bytes huge(kRsaMaxSignatureBytes + 1, 1);
    EXPECT_EQ(CheckRsaSignature(key, v.digest.data(), huge.data(), static_cast<std::uint32_t>(huge.size())),
              SFX_E_SIGNATURE);
}

// s and s + n are the same number modulo n: a check that reduced first would take the second form
// of every signature. Each vector whose s + n still fits in the modulus's bytes gives one.
TEST(CheckRsaSignature, RefusesTheSecondFormOfAValidSignature) {
    const RsaPublicKey key = fixtures::StrongKey();
    std::size_t tried = 0;
    for (const auto& v : fixtures::Vectors("rsa_vectors.txt")) {
        const std::size_t k = v.signature.size();
        Bytes sum(k);
        unsigned carry = 0;
        for (std::size_t i = k; i-- > 0;) {
            carry += v.signature[i] + key.n[sizeof key.n - k + i];
            sum[i] = static_cast<std::uint8_t>(carry);
            carry >>= 8;
        }
        if (carry != 0) continue;
        ++tried;
        ASSERT_EQ(Check(key, v.digest, v.signature), SFX_OK);
        EXPECT_EQ(Check(key, v.digest, sum), SFX_E_SIGNATURE) << "digest beginning " << int(v.digest[0]);
    }
    ASSERT_GT(tried, 0u) << "no vector's s + n fits in the modulus's bytes";
}

// A key the launcher would never be stamped with is refused whatever the signature: too short,
// an even modulus or exponent, an exponent of 1 (which signs nothing), a blank slot.
TEST(CheckRsaSignature, RefusesKeysOutsideTheStrongKind) {
    const auto shortSigned = fixtures::Vectors("short_vectors.txt").front();
    EXPECT_EQ(Check(fixtures::StrongKey("short-key.txt"), shortSigned.digest, shortSigned.signature), SFX_E_SIGNATURE)
        << "a valid signature of a 2048-bit key";

    const RsaPublicKey good = fixtures::StrongKey();
    const auto v = fixtures::Vectors("rsa_vectors.txt").front();
    RsaPublicKey evenModulus = good, evenExponent = good, exponentOne = good, blank{};
    evenModulus.n[sizeof evenModulus.n - 1] &= 0xFE;
    evenExponent.e[3] = 0x00;
    std::memset(exponentOne.e, 0, sizeof exponentOne.e);
    exponentOne.e[3] = 1;
    const struct {
        const char* what;
        const RsaPublicKey& key;
    } table[] = {{"even modulus", evenModulus}, {"even exponent", evenExponent}, {"exponent 1", exponentOne},
                 {"blank", blank}};
    for (const auto& row : table) EXPECT_EQ(Check(row.key, v.digest, v.signature), SFX_E_SIGNATURE) << row.what;
}

}  // namespace
