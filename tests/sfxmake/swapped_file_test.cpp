// Another file put at the launcher's path after it was opened changes nothing that is extracted:
// the archive is verified and read through the one stream it was opened with. On Windows the
// launcher's open also denies writing and renaming; here an open descriptor keeps the old file.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "archive_checks.h"
#include "builder.h"
#include "common/join_path.h"
#include "fixtures.h"

namespace {
using namespace sfxtest;

// The steps of a launcher's run; the file is swapped just before the one named.
enum class SwapBefore { Verification, MainProgram, Entries, Never };

class SwappedFileTest : public ScratchTest {
protected:
    // Two launchers of one layout (same sizes everywhere), both signed with the test key, so that
    // a reader that went back to the path would find its offsets valid in the other one.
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
        EXPECT_TRUE(BuildLauncher(options, key_, launcher, error)) << error;
        return launcher;
    }

    SigningKey key_ = TestKey();
};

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
