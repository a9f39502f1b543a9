// Another file put at the launcher's path after it was opened changes nothing that is extracted:
// the archive is verified and read through the one stream it was opened with. On Windows the
// launcher's open also denies writing and renaming; here an open descriptor keeps the old file.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "archive/archive_checks.h"
#include "archive/builder.h"
#include "common/join_path.h"
#include "fixtures.h"

namespace {
using namespace sfxtest;

// The steps of a launcher's run; the file is swapped just before the one named.
enum class SwapBefore { Verification, MainProgram, Entries, Never };

class SwappedFileTest : public SwapTest {};

TEST_F(SwappedFileTest, ExtractsTheVerifiedBytesWhateverLiesAtThePathLater) {
    // Contents that deflate to the same length, so that every offset is the same in both.
    const Bytes verified = BuildWith("MZ AAAAAAAAAAAAAAAAAAAAAAAAAAAA", "the entry that was signed", "a");
    const Bytes other = BuildWith("MZ BBBBBBBBBBBBBBBBBBBBBBBBBBBB", "an entry put there later!", "b");
    ASSERT_EQ(verified.size(), other.size());
    ASSERT_NE(verified, other);

    for (SwapBefore step : {SwapBefore::Verification, SwapBefore::MainProgram, SwapBefore::Entries, SwapBefore::Never}) {
        const std::string launcher = Path("setup-launcher.exe");
        const std::string work = Path("work-" + std::to_string(static_cast<int>(step)));
        std::filesystem::create_directory(work);
        Write(launcher, verified);
        const auto swapIf = [&](SwapBefore now) {
            if (now != step) return;
            Write(Path("swap.exe"), other);
            ASSERT_EQ(std::rename(Path("swap.exe").c_str(), launcher.c_str()), 0);
        };

        SfxArchive archive;
        ASSERT_TRUE(archive.stream.OpenRead(launcher.c_str()));
        swapIf(SwapBefore::Verification);
        ASSERT_EQ(archive.OpenStream(key_.publicKey).status, SFX_OK) << static_cast<int>(step);
        swapIf(SwapBefore::MainProgram);
        ASSERT_EQ(archive.ExtractMainProgram(JoinPath(work, "setup.ovr").c_str()), SFX_OK);
        swapIf(SwapBefore::Entries);
        ASSERT_EQ(archive.ExtractAll(work.c_str()), SFX_OK);

        EXPECT_EQ(ReadText(JoinPath(work, "setup.ovr")), "MZ AAAAAAAAAAAAAAAAAAAAAAAAAAAA") << static_cast<int>(step);
        EXPECT_EQ(ReadText(JoinPath(work, "data.bin")), "the entry that was signed") << static_cast<int>(step);
        EXPECT_EQ(Read(launcher), step == SwapBefore::Never ? verified : other) << "the swap took place";
    }
}
}  // namespace
