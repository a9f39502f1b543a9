#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include <cstring>

#include "verify/big_endian_integer.h"
#include "verify/verify.h"

namespace {
// DigestInfo's DER for SHA-256, which EMSA-PKCS1-v1_5 puts before the hash (RFC 8017, 9.2).
const std::uint8_t kSha256DigestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// The one encoded message a valid signature opens to: 00 01, FF bytes, 00, DigestInfo, hash. Built
// and compared whole, rather than parsed, so no laxer reading of the padding can accept a forgery.
bool IsEncodedDigest(const std::uint8_t* message, std::uint32_t length, const std::uint8_t digest[kSha256Bytes]) {
    const std::uint32_t tail = sizeof kSha256DigestInfo + kSha256Bytes;
    if (length < tail + 11) return false;
    const std::uint32_t padding = length - tail - 3;
    if (message[0] != 0x00 || message[1] != 0x01 || message[2 + padding] != 0x00) return false;
    for (std::uint32_t i = 0; i < padding; ++i) {
        if (message[2 + i] != 0xFF) return false;
    }
    return std::memcmp(message + 3 + padding, kSha256DigestInfo, sizeof kSha256DigestInfo) == 0 &&
           std::memcmp(message + 3 + padding + sizeof kSha256DigestInfo, digest, kSha256Bytes) == 0;
}
}  // namespace

Status CheckRsaSignature(const RsaPublicKey& key, const std::uint8_t digest[kSha256Bytes], const std::uint8_t* signature,
                         std::uint32_t length) {
    using CryptoPP::Integer;
    // Anything the arithmetic throws is a refused signature, never an escape from the check.
    try {
        const Integer n = FromBigEndian(key.n, sizeof key.n), e = FromBigEndian(key.e, sizeof key.e);
        const std::uint32_t k = n.ByteCount();
        if (n.BitCount() < kRsaMinModulusBits || n.IsEven() || e < Integer(3) || e.IsEven()) return SFX_E_SIGNATURE;
        if (length != k) return SFX_E_SIGNATURE;
        const Integer s = FromBigEndian(signature, length);
        if (s.IsZero() || s >= n) return SFX_E_SIGNATURE;
        // The DSA check's two-base exponentiation with a second exponent of 0: s^e through the
        // code the launcher already carries.
        CryptoPP::MontgomeryRepresentation modN(n);
        const Integer m = modN.ConvertOut(modN.CascadeExponentiate(modN.ConvertIn(s), e, modN.ConvertIn(Integer::One()),
                                                                  Integer::Zero()));
        std::uint8_t message[kRsaModulusSlotBytes];
        for (std::uint32_t i = 0; i < k; ++i) message[i] = m.GetByte(k - 1 - i);
        return IsEncodedDigest(message, k, digest) ? SFX_OK : SFX_E_SIGNATURE;
    } catch (...) {
        return SFX_E_SIGNATURE;
    }
}
