// sfxmake's key files: PEM armour, then PKCS#8, traditional or SubjectPublicKeyInfo DER, then the
// numbers' checks. Whatever loads is a key of a form the launcher checks: DSA-1024/160 or RSA of
// 3072 to 4096 bits.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "keys/keys.h"
#include "keys/pem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PemBlock block;
    DecodePem(std::string(reinterpret_cast<const char*>(data), size), block);
    const std::string path = fuzzing::Scratch().Write("key.pem", data, size);
    std::string error;
    PublicKey publicKey;
    const bool loadedPublic = LoadPublicKey(path, publicKey, error);
    if (!loadedPublic && error.empty()) std::abort();
    SigningKey signingKey;
    error.clear();
    const bool loadedPrivate = LoadSigningKey(path, signingKey, error);
    if (!loadedPrivate && error.empty()) std::abort();
    // A private key carries its public half.
    if (loadedPrivate && !loadedPublic) std::abort();
    if (loadedPublic && publicKey.kind == KeyKind::Dsa && (publicKey.dsa.p[0] & 0x80) == 0) std::abort();
    if (loadedPublic && publicKey.kind == KeyKind::Rsa &&
        (ModulusBits(publicKey.rsa) < kRsaMinModulusBits || (publicKey.rsa.n[sizeof publicKey.rsa.n - 1] & 1) == 0))
        std::abort();
    return 0;
}
