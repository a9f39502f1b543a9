#pragma once
// Loads the OpenSSL-made fixtures, so the tests hold whatever key the build trusts.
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

struct Vector {
    testfiles::Bytes digest, signature;
};

inline std::vector<Vector> DsaVectors() {
    std::ifstream in(Path("dsa_vectors.txt"));
    std::vector<Vector> vectors;
    std::string digest, signature;
    while (in >> digest >> signature) vectors.push_back({FromHex(digest), FromHex(signature)});
    return vectors;
}

}  // namespace fixtures
