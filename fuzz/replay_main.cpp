// Without libFuzzer, each fuzzer replays the files named on its command line, and every file of
// the folders named there, so the targets keep compiling, the seeds and saved reproducers are
// rerun by the tests, and a crashing input can be rerun under gdb or valgrind. Fails when it was
// given nothing to replay: a seed folder left empty would otherwise pass unnoticed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
bool Replay(const std::filesystem::path& path) {
    std::vector<std::uint8_t> data;
    {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
        if (!file) return false;
        std::uint8_t buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) data.insert(data.end(), buffer, buffer + n);
    }
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                if (entry.is_regular_file(error) && Replay(entry.path())) ++replayed;
            }
        } else if (Replay(path)) {
            ++replayed;
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", replayed);
    return replayed == 0 ? 1 : 0;
}
