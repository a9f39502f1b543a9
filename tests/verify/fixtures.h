#pragma once
// Loads the OpenSSL-made fixtures, so the tests hold whatever key the build trusts.
#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_files.h"
#include "verify/verify.h"

namespace fixtures {

inline std::string Path(const std::string& name) { return testfiles::HostPath(SFX_TEST_DATA_DIR "/" + name); }

inline testfiles::Bytes FromHex(const std::string& hex) {
    testfiles::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The test key; or, from "configured-key.txt", the key the build was configured to trust.
inline DsaPublicKey TestKey(const char* file = "key.txt") {
    std::ifstream in(Path(file));
    std::string p, q, g, y;
    in >> p >> q >> g >> y;
    DsaPublicKey key{};
    auto fill = [](std::uint8_t* out, std::size_t size, const std::string& hex) {
        testfiles::Bytes bytes = FromHex(hex);
        for (std::size_t i = 0; i < size && i < bytes.size(); ++i) out[i] = bytes[i];
    };
    fill(key.p, sizeof key.p, p);
    fill(key.q, sizeof key.q, q);
    fill(key.g, sizeof key.g, g);
    fill(key.y, sizeof key.y, y);
    return key;
}

// A strong key from "strong-key.txt" (the test key) or "short-key.txt" (a 2048-bit one).
inline RsaPublicKey StrongKey(const char* file = "strong-key.txt") {
    std::ifstream in(Path(file));
    std::string n, e;
    in >> n >> e;
    RsaPublicKey key{};
    const testfiles::Bytes modulus = FromHex(n), exponent = FromHex(e);
    std::copy(modulus.begin(), modulus.begin() + std::min(modulus.size(), sizeof key.n), key.n);
    std::copy(exponent.begin(), exponent.begin() + std::min(exponent.size(), sizeof key.e), key.e);
    return key;
}

struct Vector {
    testfiles::Bytes digest, signature;
    std::string name;
};

// "digest signature" per line, from dsa_vectors.txt, rsa_vectors.txt or short_vectors.txt.
inline std::vector<Vector> Vectors(const char* file) {
    std::ifstream in(Path(file));
    std::vector<Vector> vectors;
    std::string digest, signature;
    while (in >> digest >> signature) vectors.push_back({FromHex(digest), FromHex(signature), ""});
    return vectors;
}

inline std::vector<Vector> DsaVectors() { return Vectors("dsa_vectors.txt"); }

// "name digest signature" per line: rsa_encodings.txt.
inline std::vector<Vector> NamedVectors(const char* file) {
    std::ifstream in(Path(file));
    std::vector<Vector> vectors;
    std::string name, digest, signature;
    while (in >> name >> digest >> signature) vectors.push_back({FromHex(digest), FromHex(signature), name});
    return vectors;
}

}  // namespace fixtures
