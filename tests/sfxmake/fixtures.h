#pragma once
// What the sfxmake tests share: a scratch folder, the committed test key, the mingw stub.
#include <gtest/gtest.h>

#include <string>

#include "file_io.h"
#include "keys.h"
#include "../support/test_files.h"

namespace sfxtest {

inline std::string TestKeyPath() { return std::string(SFX_SOURCE_DIR) + "/tests/keys/test-key.pem"; }
inline std::string TestPublicKeyPath() { return std::string(SFX_SOURCE_DIR) + "/tests/keys/test-key.pub.pem"; }
inline std::string StubPath() { return std::string(SFX_TEST_DATA_DIR) + "/stub.exe"; }

inline SigningKey TestKey() {
    SigningKey key;
    std::string error;
    EXPECT_TRUE(LoadSigningKey(TestKeyPath(), key, error)) << error;
    return key;
}

inline Bytes Read(const std::string& path) {
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(ReadWholeFile(path, bytes, error)) << error;
    return bytes;
}

inline std::string ReadText(const std::string& path) {
    const Bytes bytes = Read(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void Write(const std::string& path, const Bytes& bytes) {
    std::string error;
    ASSERT_TRUE(WriteWholeFile(path, bytes, error)) << error;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A fresh folder per test, removed with everything in it.
class ScratchTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.File(name); }

private:
    testfiles::TempDir scratch_;
};

}  // namespace sfxtest
