// Times VerifyFile on one file: the digest of the whole signed region plus one signature check,
// with the key the program was built to trust (verify_bench: the tree's; verify_bench_strong: the
// strong test key). --portable hashes without the processor's SHA instructions.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "verify/sha256.h"
#include "verify/verify.h"

int main(int argc, char** argv) {
    const bool portable = argc == 3 && std::strcmp(argv[1], "--portable") == 0;
    if (argc != 2 && !portable) {
        std::fprintf(stderr, "usage: verify_bench [--portable] SIGNED-FILE\n");
        return 2;
    }
    if (portable) SetSha256Path(Sha256Path::Portable);
    const auto start = std::chrono::steady_clock::now();
    const Status status = VerifyFile(argv[argc - 1]);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("status 0x%08lx, %.3f s\n", static_cast<unsigned long>(status), elapsed.count());
    return status == 0 ? 0 : 1;
}
