/*
 * Checks a DSA signature over a 16-byte digest: the key fields and both signature halves are read
 * as big-endian integers, and r is recomputed from s, the digest and the public key, then compared
 * with the r supplied.
 */
#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include "verify/big_endian_integer.h"
#include "verify/verify.h"

Status CheckDsaSignatureWithKey(const DsaPublicKey& key, const std::uint8_t digest[16], const std::uint8_t* signature,
                                std::int32_t length) {
    using CryptoPP::Integer;
    // Anything the arithmetic throws is a refused signature, never an escape from the check.
    try {
        const Integer p = FromBigEndian(key.p, sizeof key.p), q = FromBigEndian(key.q, sizeof key.q);
        const Integer g = FromBigEndian(key.g, sizeof key.g), y = FromBigEndian(key.y, sizeof key.y);
        // Counts significant bytes only, so leading zeros in key.q don't widen the halves: a
        // 20-byte q demands exactly 40 signature bytes, r first.
        const std::int32_t n = static_cast<std::int32_t>(q.ByteCount());
        if (length != 2 * n) return SFX_E_SIGNATURE;
        // The MD5 digest stands in for SHA-1 and is used whole: it is shorter than q.
        const Integer h = FromBigEndian(digest, 16);
        const Integer r = FromBigEndian(signature, static_cast<std::size_t>(n));
        const Integer s = FromBigEndian(signature + n, static_cast<std::size_t>(n));
        // Both halves must lie in 1 to q-1, tested before the inversion because s = 0 has no
        // inverse.
        if (r >= q || r < Integer::One() || s >= q || s < Integer::One()) return SFX_E_SIGNATURE;
        const Integer w = s.InverseMod(q);
        const Integer u1 = (h * w) % q;
        const Integer u2 = (r * w) % q;
        CryptoPP::MontgomeryRepresentation modP(p);
        // Computes g^u1 * y^u2 mod p in one pass; the bases go in, and the product comes out, in
        // Montgomery form, hence ConvertOut before reducing mod q.
        const Integer gy = modP.CascadeExponentiate(modP.ConvertIn(g), u1, modP.ConvertIn(y), u2);
        const Integer v = modP.ConvertOut(gy) % q;
        return v == r ? SFX_OK : SFX_E_SIGNATURE;
    } catch (...) {
        return SFX_E_SIGNATURE;
    }
}

Status CheckDsaSignature(const std::uint8_t digest[16], const std::uint8_t* signature, std::int32_t length) {
    return CheckDsaSignatureWithKey(TrustedDsaKey(), digest, signature, length);
}
