#pragma once
#include <cstdint>
#include <string>

#include "output/file_io.h"
#include "verify/verify.h"

// A DSA key pair of the one form the launcher checks: 1024-bit p, 160-bit q. The public half is
// the launcher's own DsaPublicKey, so what sfxmake signs with is byte for byte what it checks with.
struct SigningKey {
    DsaPublicKey publicKey;
    std::uint8_t x[20];
};

// PKCS#8 ("PRIVATE KEY", as openssl genpkey writes it) or traditional ("DSA PRIVATE KEY").
bool LoadSigningKey(const std::string& path, SigningKey& key, std::string& error);
// SubjectPublicKeyInfo ("PUBLIC KEY"), or the public half of a private key file.
bool LoadPublicKey(const std::string& path, DsaPublicKey& key, std::string& error);
bool GenerateSigningKey(SigningKey& key, std::string& error);

std::string PrivateKeyPem(const SigningKey& key);  // PKCS#8
std::string PublicKeyPem(const DsaPublicKey& key);  // SubjectPublicKeyInfo
Bytes PublicKeyDer(const DsaPublicKey& key);        // the same, unarmoured
