#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "fixtures.h"

namespace {

using testfiles::Bytes;

TEST(CheckDsaSignature, AcceptsOpenSslSignaturesOverRawDigests) {
    const DsaPublicKey key = fixtures::TestKey();
    const auto vectors = fixtures::DsaVectors();
    ASSERT_GE(vectors.size(), 9u);
    for (const auto& v : vectors) {
        EXPECT_EQ(CheckDsaSignatureWithKey(key, v.digest.data(), v.signature.data(), 40), 0u)
            << "digest beginning " << int(v.digest[0]) << "," << int(v.digest[1]);
    }
}

TEST(CheckDsaSignature, RefusesAnyFlippedBitOfDigestOrSignature) {
    const DsaPublicKey key = fixtures::TestKey();
    const auto v = fixtures::DsaVectors().front();
    for (std::size_t bit = 0; bit < 16 * 8; bit += 5) {
        Bytes digest = v.digest;
        digest[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(CheckDsaSignatureWithKey(key, digest.data(), v.signature.data(), 40), SFX_E_SIGNATURE) << bit;
    }
    for (std::size_t bit = 0; bit < 40 * 8; bit += 3) {
        Bytes signature = v.signature;
        signature[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(CheckDsaSignatureWithKey(key, v.digest.data(), signature.data(), 40), SFX_E_SIGNATURE) << bit;
    }
}

TEST(CheckDsaSignature, RefusesWrongLengthsAndOutOfRangeValues) {
    const DsaPublicKey key = fixtures::TestKey();
    const auto v = fixtures::DsaVectors().front();
    const Bytes q(key.q, key.q + 20);
    Bytes qMinusOne = q;
    for (std::size_t i = qMinusOne.size(); i-- > 0;) {
        if (qMinusOne[i]-- != 0) break;
    }
    Bytes one(20, 0);
    one[19] = 1;
    auto join = [](const Bytes& r, const Bytes& s) {
        Bytes out = r;
        out.insert(out.end(), s.begin(), s.end());
        return out;
    };
    const Bytes r(v.signature.begin(), v.signature.begin() + 20), s(v.signature.begin() + 20, v.signature.end());
    const struct {
        const char* what;
        Bytes signature;
        std::int32_t length;
    } table[] = {
        {"39 bytes", v.signature, 39},
        {"41 bytes", join(v.signature, {0}), 41},
        {"all zero", Bytes(40, 0), 40},
        {"r = q", join(q, s), 40},
        {"s = q", join(r, q), 40},
        {"s = 0", join(r, Bytes(20, 0)), 40},
        {"r = q - 1, s = 1: in range, refused by the comparison", join(qMinusOne, one), 40},
        {"r and s all ones", Bytes(40, 0xFF), 40},
        // Without the lower bound on s, s = 0 has no inverse, w is taken as 0, and v = g^0 y^0 = 1
        // equals r = 1 whatever the digest: a signature that verifies everything.
        {"r = 1, s = 0", join(one, Bytes(20, 0)), 40},
        // The same with s = q: no inverse either, and a bound that let q through would accept it
        // for every digest.
        {"r = 1, s = q", join(one, q), 40},
    };
    for (const auto& row : table) {
        EXPECT_EQ(CheckDsaSignatureWithKey(key, v.digest.data(), row.signature.data(), row.length), SFX_E_SIGNATURE)
            << row.what;
    }
}

// s and s + q are the same number modulo q: without the upper bound on s, every signature whose
// s + q still fits in 20 bytes would have a second form.
TEST(CheckDsaSignature, RefusesTheSecondFormOfAValidSignature) {
    const DsaPublicKey key = fixtures::TestKey();
    int tried = 0;
    for (const auto& v : fixtures::DsaVectors()) {
        Bytes shifted = v.signature;
        unsigned carry = 0;
        for (std::size_t i = 20; i-- > 0;) {
            const unsigned sum = shifted[20 + i] + key.q[i] + carry;
            shifted[20 + i] = static_cast<std::uint8_t>(sum);
            carry = sum >> 8;
        }
        if (carry) continue;  // s + q needs a 21st byte
        ++tried;
        EXPECT_EQ(CheckDsaSignatureWithKey(key, v.digest.data(), v.signature.data(), 40), 0u);
        EXPECT_EQ(CheckDsaSignatureWithKey(key, v.digest.data(), shifted.data(), 40), SFX_E_SIGNATURE);
    }
    ASSERT_GT(tried, 0) << "no vector has an s small enough for s + q to fit in 20 bytes";
}

// The arithmetic throws on a modulus it cannot work with; a signature whose r and s are in range
// reaches it, and the check must refuse rather than count the throw as an answer.
TEST(CheckDsaSignature, AGarbageKeyIsARefusalNotACrash) {
    const auto v = fixtures::DsaVectors().front();
    DsaPublicKey zeroP = fixtures::TestKey();
    std::fill(std::begin(zeroP.p), std::end(zeroP.p), 0);
    DsaPublicKey evenP = fixtures::TestKey();
    evenP.p[sizeof evenP.p - 1] &= 0xFE;
    DsaPublicKey allZero{};
    allZero.q[0] = 0x80;
    const struct {
        const char* what;
        DsaPublicKey key;
    } table[] = {{"p = 0", zeroP}, {"p even", evenP}, {"all zero but the top bit of q", allZero}};
    for (const auto& row : table) {
        EXPECT_EQ(CheckDsaSignatureWithKey(row.key, v.digest.data(), v.signature.data(), 40), SFX_E_SIGNATURE)
            << row.what;
    }
}

}  // namespace
