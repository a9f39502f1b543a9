// One file however it is named; two files never, even when their bytes are equal.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_identity.h"
#include "fixtures.h"

namespace {
using namespace sfxtest;

class FileIdentityTest : public ScratchTest {};

TEST_F(FileIdentityTest, TellsOneFileByIdentityNotBySpelling) {
    Write(Path("input.bin"), Text("the same bytes"));
    Write(Path("copy.bin"), Text("the same bytes"));
    Write(Path("key.pem"), Text("another input"));
    ASSERT_EQ(link(Path("input.bin").c_str(), Path("hard.bin").c_str()), 0);
    ASSERT_EQ(symlink(Path("input.bin").c_str(), Path("soft.bin").c_str()), 0);
    const struct {
        std::string other;
        bool same;
    } cases[] = {
        {Path("input.bin"), true},     {Path(".") + "/./input.bin", true}, {Path("hard.bin"), true},
        {Path("soft.bin"), true},      {Path("copy.bin"), false},          {Path("missing.bin"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        EXPECT_EQ(SameFile(Path("input.bin"), c.other), c.same);
        std::string error;
        EXPECT_EQ(CheckOutputIsNoInput(c.other, {Path("key.pem"), Path("input.bin")}, error), !c.same);
        EXPECT_EQ(error.find(Path("input.bin")) != std::string::npos, c.same) << error;
    }
}

// An inode number is unique on its own file system only. The roots of procfs and sysfs are both
// inode 1 on Linux, each on its own device.
TEST_F(FileIdentityTest, OneInodeNumberOnTwoFileSystemsIsTwoFiles) {
    struct stat proc, sys;
    ASSERT_EQ(stat("/proc", &proc), 0);
    ASSERT_EQ(stat("/sys", &sys), 0);
    ASSERT_EQ(proc.st_ino, sys.st_ino) << "the two roots no longer share an inode number";
    ASSERT_NE(proc.st_dev, sys.st_dev);
    EXPECT_FALSE(SameFile("/proc", "/sys"));
    std::string error;
    EXPECT_TRUE(CheckOutputIsNoInput("/proc", {"/sys"}, error)) << error;
}
}  // namespace
