#pragma once
// Small file helpers for tests that run natively and under Wine.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

using Bytes = std::vector<std::uint8_t>;

// A build-tree path compiled in as a host path; under Wine the host root is drive Z:.
inline std::string HostPath(const std::string& path) {
#ifdef _WIN32
    return path.size() > 0 && path[0] == '/' ? "Z:" + path : path;
#else
    return path;
#endif
}

inline Bytes ReadAll(const std::string& path) {
    Bytes data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return data;
}

inline void WriteAll(const std::string& path, const Bytes& data) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

inline Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void Append(Bytes& data, const std::string& text) { data.insert(data.end(), text.begin(), text.end()); }

// A fresh directory under the system's temporary folder, removed with everything in it; the one
// temporary folder of every C++ test, in both trees.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "sfx-test") {
        static int counter = 0;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            // Of one length for a prefix, so that tests may size what they write by it.
            char unique[24];
            std::snprintf(unique, sizeof unique, "-%08x-%04d", static_cast<unsigned>(std::rand()), ++counter % 10000);
            path_ = base / (prefix + unique);
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace testfiles
