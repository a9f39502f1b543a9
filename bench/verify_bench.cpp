// Times VerifyFile on one file: the digest of the whole signed region plus one DSA check.
#include <chrono>
#include <cstdio>

#include "verify/verify.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: verify_bench SIGNED-FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const Status status = VerifyFile(argv[1]);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("status 0x%08lx, %.3f s\n", static_cast<unsigned long>(status), elapsed.count());
    return status == 0 ? 0 : 1;
}
