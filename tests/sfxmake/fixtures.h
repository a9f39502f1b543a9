#pragma once
// What the sfxmake tests share: a scratch folder, the committed test key, the mingw stub.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/builder.h"
#include "common/join_path.h"
#include "output/file_io.h"
#include "keys/keys.h"
#include "../support/test_files.h"

namespace sfxtest {

inline std::string TestKeyPath() { return std::string(SFX_SOURCE_DIR) + "/tests/keys/test-key.pem"; }
inline std::string TestPublicKeyPath() { return std::string(SFX_SOURCE_DIR) + "/tests/keys/test-key.pub.pem"; }
// The strong kind's committed pair, RSA-3072 made by openssl.
inline std::string StrongTestKeyPath() { return std::string(SFX_SOURCE_DIR) + "/tests/keys/strong-test-key.pem"; }
inline std::string StrongTestPublicKeyPath() {
    return std::string(SFX_SOURCE_DIR) + "/tests/keys/strong-test-key.pub.pem";
}
inline std::string StubPath() { return std::string(SFX_TEST_DATA_DIR) + "/stub.exe"; }
inline std::string Stub64Path() { return std::string(SFX_TEST_DATA_DIR) + "/stub64.exe"; }

inline SigningKey LoadTestKey(const std::string& path) {
    SigningKey key;
    std::string error;
    EXPECT_TRUE(LoadSigningKey(path, key, error)) << error;
    return key;
}
inline SigningKey TestKey() { return LoadTestKey(TestKeyPath()); }
inline SigningKey StrongTestKey() { return LoadTestKey(StrongTestKeyPath()); }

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

#ifndef _WIN32
// What the code under test writes to stderr meanwhile, kept in a file of the scratch folder; with
// `alsoStdout`, what it writes to stdout as well, into the same file, as a shell's 2>&1 sends it.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path, bool alsoStdout = false) : path_(path) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (alsoStdout) Redirect(1, file);
        Redirect(2, file);
        close(file);
    }
    ~CapturedStderr() { Restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    // Ends the capture and answers what was written.
    std::string Text() {
        Restore();
        const Bytes bytes = Read(path_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    void Redirect(int stream, int file) {
        saved_[stream] = dup(stream);
        dup2(file, stream);
    }
    void Restore() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (const int stream : {1, 2}) {
            if (saved_[stream] < 0) continue;
            dup2(saved_[stream], stream);
            close(saved_[stream]);
            saved_[stream] = -1;
        }
    }
    std::string path_;
    int saved_[3] = {-1, -1, -1};
};
#endif

// Files of the folder whose names say they are an output's temporary file.
inline int TemporaryFilesIn(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find("sfxmake-tmp") != std::string::npos) ++count;
    }
    return count;
}

// Builds into `path` and reads the launcher back.
inline bool BuildToBytes(const BuildOptions& options, const SigningKey& key, const std::string& path, Bytes& launcher,
                         std::string& error) {
    return BuildLauncher(options, key, path, error) && ReadWholeFile(path, launcher, error);
}

// A fresh folder per test, removed with everything in it.
class ScratchTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.File(name); }

private:
    testfiles::TempDir scratch_;
};

// Launchers of one layout, all signed with the test key: a main program and one raw entry
// "data.bin", from texts of one length that deflate alike, so that every offset is the same in all
// of them. A reader that went back to the path after another one was put there would find its
// offsets valid in that one.
class SwapTest : public ScratchTest {
protected:
    Bytes BuildWith(const char* main, const char* entry, const char* folder) {
        std::filesystem::create_directory(Path(folder));
        Write(JoinPath(Path(folder), "setup.exe"), Text(main));
        Write(JoinPath(Path(folder), "data.bin"), Text(entry));
        BuildOptions options;
        options.stubPath = StubPath();
        options.inputs = {{EntryKind::Main, JoinPath(Path(folder), "setup.exe"), ""},
                          {EntryKind::Raw, JoinPath(Path(folder), "data.bin"), ""}};
        options.time = 1700000000;
        Bytes launcher;
        std::string error;
        EXPECT_TRUE(BuildToBytes(options, key_, JoinPath(Path(folder), "built.exe"), launcher, error)) << error;
        return launcher;
    }

    SigningKey key_ = TestKey();
};

}  // namespace sfxtest
