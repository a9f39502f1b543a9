// The archive opened by path opens the launcher's file once, however far the run goes. This test
// program wraps the runtime's open() as the attack on the old reader did: another file is renamed
// over the launcher's path right after an open of it, and the run must still unpack the verified
// bytes. A reader that went back to the path would open it again and read the other file.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/archive_checks.h"
#include "archive/builder.h"
#include "common/join_path.h"
#include "fixtures.h"

namespace {
struct OpenWatch {
    std::string path;  // the launcher's path; empty: nothing watched
    std::string swapIn;  // renamed over `path` right after the open numbered `swapAfter`
    int swapAfter = 0;
    int opens = 0;
};
OpenWatch watch;
}  // namespace

// Takes the place of the C runtime's open() for this program, the descriptor I/O's included.
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const int descriptor = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (!watch.path.empty() && watch.path == path && ++watch.opens == watch.swapAfter) {
        std::rename(watch.swapIn.c_str(), watch.path.c_str());
    }
    return descriptor;
}

namespace {
using namespace sfxtest;

class OpenedOnceTest : public SwapTest {};

TEST_F(OpenedOnceTest, ASwapAfterAnyOpenChangesNothingThatIsUnpacked) {
    if (!SameKey(kBuiltInPublicKey, key_.publicKey)) {
        GTEST_SKIP() << "this tree trusts another key than the committed test key";
    }
    const Bytes verified = BuildWith("MZ AAAAAAAAAAAAAAAAAAAAAAAAAAAA", "the entry that was signed", "a");
    const Bytes other = BuildWith("MZ BBBBBBBBBBBBBBBBBBBBBBBBBBBB", "an entry put there later!", "b");
    ASSERT_EQ(verified.size(), other.size());
    for (int swapAfter = 1; swapAfter <= 4; ++swapAfter) {
        SCOPED_TRACE("swapped after open " + std::to_string(swapAfter));
        const std::string launcher = Path("setup-launcher.exe");
        const std::string work = Path("work-" + std::to_string(swapAfter));
        std::filesystem::create_directory(work);
        Write(launcher, verified);
        Write(Path("swap.exe"), other);
        watch = OpenWatch{launcher, Path("swap.exe"), swapAfter, 0};
        ArchiveEntry entry;
        {
            SfxArchive archive;
            ASSERT_EQ(archive.Open(launcher.c_str()), SFX_OK);
            ASSERT_EQ(archive.ExtractMainProgram(JoinPath(work, "setup.ovr").c_str()), SFX_OK);
            ASSERT_EQ(archive.ExtractAll(work.c_str()), SFX_OK);
            entry = archive.entries().at(0);
        }
        const int opens = watch.opens;
        watch = OpenWatch{};
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(Read(launcher), swapAfter <= opens ? other : verified);
        EXPECT_EQ(ReadText(JoinPath(work, "setup.ovr")), "MZ AAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        EXPECT_EQ(Read(JoinPath(work, entry.name.c_str())),
                  Bytes(verified.begin() + entry.offset, verified.begin() + entry.offset + entry.size));
    }
}
}  // namespace
