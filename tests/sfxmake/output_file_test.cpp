/*
 * Checks on real files how an output reaches its name: bytes stay off it until Commit, and an
 * output destroyed without Commit leaves the folder as it was. Each test runs Create, then its
 * writes, then Commit where it wants the file, and reads the result back from disk. Permission
 * bits are checked the same way, for new, replaced and private files.
 */
#include <sys/stat.h>

#include <filesystem>

#include "fixtures.h"
#include "output/output_file.h"

namespace {
using namespace sfxtest;

class OutputFileTest : public ScratchTest {
protected:
    static mode_t Mode(const std::string& path) {
        // A failed stat leaves the zeroed struct, so a missing file reads as mode 0 and fails the
        // comparisons. The mask drops the file type bits.
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_mode & 07777;
    }
};

TEST_F(OutputFileTest, NothingReachesTheNameUntilCommitAndNothingIsLeftWithout) {
    Write(Path("kept.exe"), Text("the file as it was"));
    std::string error;
    {
        OutputFile output;
        ASSERT_TRUE(output.Create(Path("kept.exe"), error)) << error;
        ASSERT_TRUE(output.Write("half", 4, error)) << error;
        EXPECT_EQ(ReadText(Path("kept.exe")), "the file as it was");
    }
    EXPECT_EQ(ReadText(Path("kept.exe")), "the file as it was");
    {
        OutputFile output;
        ASSERT_TRUE(output.Create(Path("new.exe"), error)) << error;
        ASSERT_TRUE(output.Write("half", 4, error)) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("new.exe")));
    // Only kept.exe may remain. Counting entries catches a leftover of either block above,
    // whatever its name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 1) << "a temporary file was left";
}

TEST_F(OutputFileTest, CommitReplacesKeepsTheModeAndRewritesInPlace) {
    Write(Path("kept.exe"), Text("old"));
    // A new file starts from 0666, which has no execute bits, so 0750 can only come from the
    // replaced file.
    chmod(Path("kept.exe").c_str(), 0750);
    std::string error;
    OutputFile output;
    ASSERT_TRUE(output.Create(Path("kept.exe"), error)) << error;
    ASSERT_TRUE(output.Write("0123456789", 10, error)) << error;
    // Offsets 2 and 3 are overwritten, giving 01ab456789; three bytes read from offset 1 are then
    // "1ab".
    ASSERT_TRUE(output.WriteAt(2, "ab", 2, error)) << error;
    char back[3] = {};
    ASSERT_TRUE(output.ReadAt(1, back, 3, error)) << error;
    EXPECT_EQ(std::string(back, 3), "1ab");
    ASSERT_TRUE(output.Commit(error)) << error;
    EXPECT_EQ(ReadText(Path("kept.exe")), "01ab456789");
    EXPECT_EQ(Mode(Path("kept.exe")), 0750u);

    OutputFile secret;
    ASSERT_TRUE(secret.Create(Path("key.pem"), error, true)) << error;
    ASSERT_TRUE(secret.Commit(error)) << error;
    EXPECT_EQ(Mode(Path("key.pem")), 0600u);
}
// A new file's mode is what the umask leaves of 0666; a private one is 0600 whatever the umask
// says, also when it replaces a file that others could read.
TEST_F(OutputFileTest, ModesFollowTheUmaskButForPrivateFiles) {
    const struct {
        mode_t umask;
        bool privateFile;
        bool replaces;
        mode_t mode;
    } table[] = {
        {022, false, false, 0644}, {002, false, false, 0664}, {0, false, false, 0666},
        {022, true, false, 0600},  {0277, true, false, 0600}, {022, true, true, 0600},
    };
    for (const auto& row : table) {
        const std::string path = Path("out.pem");
        // Without this, the file of the row before would be replaced and could pass its mode on.
        std::filesystem::remove(path);
        if (row.replaces) {
            Write(path, Text("readable by others"));
            chmod(path.c_str(), 0644);
        }
        const mode_t old = umask(row.umask);
        std::string error;
        OutputFile output;
        const bool made = output.Create(path, error, row.privateFile) && output.Commit(error);
        // The umask belongs to the whole process, so it is restored before ASSERT_TRUE, which may
        // leave the test.
        umask(old);
        ASSERT_TRUE(made) << error;
        EXPECT_EQ(Mode(path), row.mode) << std::oct << "umask " << row.umask << (row.privateFile ? ", private" : "")
                                        << (row.replaces ? ", replacing" : "");
    }
}
}  // namespace
