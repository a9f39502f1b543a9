/*
 * Turns a public key into the short text sfxmake shows for it, by hashing its DER form and adding
 * the kind only for RSA keys.
 */
#include "keys/key_fingerprint.h"

#include <cryptopp/sha.h>

#include <cstdio>

#include "keys/keys.h"

std::string KeyFingerprint(const PublicKey& key) {
    constexpr unsigned kFingerprintBytes = 8;
    const Bytes der = PublicKeyDer(key);
    std::uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(digest, der.data(), der.size());
    char hex[2 * kFingerprintBytes + 1];
    // Each terminating zero is overwritten by the next byte's digits; the last byte fills hex[14]
    // to hex[16], the array's end.
    for (unsigned i = 0; i < kFingerprintBytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::string KeyKindText(const PublicKey& key) {
    if (key.kind == KeyKind::Rsa) return "RSA-" + std::to_string(ModulusBits(key.rsa)) + "/SHA-256";
    return "DSA-1024/MD5";
}

std::string KeyLabel(const PublicKey& key) {
    return key.kind == KeyKind::Rsa ? KeyFingerprint(key) + " " + KeyKindText(key) : KeyFingerprint(key);
}
