#include <sys/stat.h>

#include <filesystem>

#include "fixtures.h"
#include "output_file.h"

namespace {
using namespace sfxtest;

class OutputFileTest : public ScratchTest {
protected:
    static mode_t Mode(const std::string& path) {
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
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 1) << "a temporary file was left";
}

TEST_F(OutputFileTest, CommitReplacesKeepsTheModeAndRewritesInPlace) {
    Write(Path("kept.exe"), Text("old"));
    chmod(Path("kept.exe").c_str(), 0750);
    std::string error;
    OutputFile output;
    ASSERT_TRUE(output.Create(Path("kept.exe"), error)) << error;
    ASSERT_TRUE(output.Write("0123456789", 10, error)) << error;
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
}  // namespace
