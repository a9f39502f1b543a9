#include "keys/key_fingerprint.h"

#include <cryptopp/sha.h>

#include <cstdio>

#include "keys/keys.h"

std::string KeyFingerprint(const DsaPublicKey& key) {
    constexpr unsigned kFingerprintBytes = 8;
    const Bytes der = PublicKeyDer(key);
    std::uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(digest, der.data(), der.size());
    char hex[2 * kFingerprintBytes + 1];
    for (unsigned i = 0; i < kFingerprintBytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}
