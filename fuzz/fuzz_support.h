#pragma once
// What the whole-file targets share: the test key, and a scratch folder of their own for the
// bytes they hand over as a file and for whatever the archive extracts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "keys/keys.h"
#include "verify/verify.h"

namespace fuzzing {

inline PublicKey LoadOrAbort(const char* path) {
    PublicKey loaded{};
    std::string error;
    if (!LoadPublicKey(path, loaded, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return loaded;
}

// The committed test keys: the seeds are signed with their private halves, so they pass
// verification and the mutations of them reach everything behind it. Loaded through sfxmake's
// own reader.
inline const PublicKey& TestPublicKey() {
    static const PublicKey key = LoadOrAbort(SFX_FUZZ_TEST_PUBLIC_KEY);
    return key;
}
inline const PublicKey& StrongTestPublicKey() {
    static const PublicKey key = LoadOrAbort(SFX_FUZZ_STRONG_TEST_PUBLIC_KEY);
    return key;
}

// One folder per process, in memory where the system offers it: every input is written, read and
// extracted there, millions of times.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ignored;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ignored)) base = std::filesystem::temp_directory_path();
        path_ = base / ("sfx-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path_, ignored);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const char* name) const { return (path_ / name).string(); }
    // Empties a subfolder for the next input, creating it the first time.
    std::string FreshFolder(const char* name) const {
        std::error_code ignored;
        const std::filesystem::path folder = path_ / name;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directory(folder, ignored);
        return folder.string();
    }
    // The input as a file of its own, replacing the previous one.
    std::string Write(const char* name, const std::uint8_t* data, std::size_t size) const {
        const std::string path = File(name);
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        if (!file || (size != 0 && std::fwrite(data, 1, size, file.get()) != size)) std::abort();
        return path;
    }

private:
    std::filesystem::path path_;
};

inline const ScratchFolder& Scratch() {
    static const ScratchFolder folder;
    return folder;
}

}  // namespace fuzzing
