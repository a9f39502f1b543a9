// The platform seams, in both trees (natively and under Wine): 64-bit offsets and sizes, a rename
// over an existing file, and names outside any ANSI code page, each as the commands rely on them.
#include <filesystem>
#include <memory>

#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/file_permissions.h"
#include "fixtures.h"
#include "platform/positional_io.h"

namespace {
using namespace sfxtest;

class SeamsTest : public ScratchTest {};

TEST_F(SeamsTest, PositionalIoAndSizesGoPast2And4GiB) {
    const std::string path = Path("sparse.bin");
    const int fd = CreateNewFile(path, false);
    ASSERT_GE(fd, 0);
    const std::uint64_t offsets[] = {0, 0x80000000ull, 0x100000005ull};
    for (const std::uint64_t offset : offsets) EXPECT_EQ(WriteAtOffset(fd, "abc", 3, offset), 3) << offset;
    for (const std::uint64_t offset : offsets) {
        char back[3] = {};
        EXPECT_EQ(ReadAtOffset(fd, back, 3, offset), 3) << offset;
        EXPECT_EQ(std::string(back, 3), "abc") << offset;
    }
    char past[1];
    EXPECT_EQ(ReadAtOffset(fd, past, 1, 0x100000008ull), 0) << "the end of the file";
    EXPECT_TRUE(CloseDescriptor(fd));
    FileFacts facts;
    ASSERT_TRUE(StatPath(path, facts));
    EXPECT_TRUE(facts.regular);
    EXPECT_EQ(facts.size, 0x100000008ull);
    RemovePath(path);
}

TEST_F(SeamsTest, ReplaceTakesTheNameOfAnExistingFile) {
    Write(Path("old.exe"), Text("old"));
    Write(Path("new.tmp"), Text("new"));
    ASSERT_TRUE(ReplaceAtomically(Path("new.tmp"), Path("old.exe")));
    EXPECT_EQ(ReadText(Path("old.exe")), "new");
    EXPECT_FALSE(PathExists(Path("new.tmp")));
    EXPECT_FALSE(ReplaceAtomically(Path("new.tmp"), Path("old.exe"))) << "nothing left to rename";
}

TEST_F(SeamsTest, NamesOutsideTheCodePageAreTheNamesOnDisk) {
    const std::string folder = Path("") + "Установка";
    ASSERT_TRUE(MakeDirectory(folder));
    ASSERT_TRUE(MakeDirectory(folder)) << "a folder that is there already";
    const std::string path = folder + "/файл.txt";
    {
        const File file(OpenFileStream(path, "wb"));
        ASSERT_TRUE(file);
        std::fputs("text", file.get());
    }
    FileFacts facts;
    ASSERT_TRUE(StatPath(path, facts));
    EXPECT_EQ(facts.size, 4u);
    EXPECT_TRUE(PathExists(path));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
        names.push_back(entry.path().filename().u8string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"файл.txt"});
    EXPECT_TRUE(RemovePath(path));
    EXPECT_FALSE(PathExists(path));
}
}  // namespace
