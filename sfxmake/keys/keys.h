#pragma once
#include <cstdint>
#include <string>

#include "output/file_io.h"
#include "verify/verify.h"

// A key pair of one of the two kinds the launcher checks: DSA with a 1024-bit p and a 160-bit q
// (over MD5), or the strong kind, RSA of 3072 to 4096 bits (PKCS #1 v1.5 over SHA-256). The public
// half is the launcher's own PublicKey, so what sfxmake signs with is byte for byte what it checks
// with.
struct SigningKey {
    PublicKey publicKey;  // its kind is the pair's
    std::uint8_t x[20] = {};  // a DSA key's private number
    Bytes rsaPrivateKey;       // a strong key's private half, PKCS#8 DER, read by the signer alone
};

// PKCS#8 ("PRIVATE KEY", as openssl genpkey writes it) or traditional ("DSA PRIVATE KEY", "RSA
// PRIVATE KEY").
bool LoadSigningKey(const std::string& path, SigningKey& key, std::string& error);
// SubjectPublicKeyInfo ("PUBLIC KEY"), or the public half of a private key file.
bool LoadPublicKey(const std::string& path, PublicKey& key, std::string& error);
// DSA-1024 by default; the strong kind is RSA-3072 with e = 65537.
bool GenerateSigningKey(KeyKind kind, SigningKey& key, std::string& error);

std::string PrivateKeyPem(const SigningKey& key);  // PKCS#8
std::string PublicKeyPem(const PublicKey& key);     // SubjectPublicKeyInfo
Bytes PublicKeyDer(const PublicKey& key);           // the same, unarmoured

// The same key, compared in its own kind's numbers.
bool SameKey(const PublicKey& a, const PublicKey& b);
// The bits of a strong key's modulus.
unsigned ModulusBits(const RsaPublicKey& key);
