// The platform seams, in both trees (natively and under Wine): 64-bit offsets and sizes, a rename
// over an existing file, names outside any ANSI code page, failed writes and outputs that two runs
// write at once, each as the commands rely on them.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/file_permissions.h"
#include "output/output_file.h"
#include "fixtures.h"
#include "platform/positional_io.h"
#include "platform/shell_command.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// What the next pread() or pwrite() of `fd` answers before the real call is made; -1: nothing
// planned.
struct PlannedFailure {
    int fd = -1;
    int error = 0;
    int calls = 0;
} planned;

bool FailAsPlanned(int fd) {
    if (fd != planned.fd || ++planned.calls != 1) return false;
    errno = planned.error;
    return true;
}
}  // namespace

// Take the place of the C runtime's pread() and pwrite() for this program: the planned
// descriptor's first call fails with the planned error, later ones go through.
extern "C" ssize_t pread(int fd, void* data, size_t count, off_t offset) {
    if (FailAsPlanned(fd)) return -1;
    return static_cast<ssize_t>(syscall(SYS_pread64, fd, data, count, offset));
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    if (FailAsPlanned(fd)) return -1;
    return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, data, count, offset));
}
#endif

namespace {
using namespace sfxtest;

class SeamsTest : public ScratchTest {};

#ifdef _WIN32
// The device that is always full, through Wine's Z: drive: a write says ENOSPC.
TEST_F(SeamsTest, AWriteToAFullDeviceSaysSo) {
    const int fd = _open("Z:\\dev\\full", _O_WRONLY | _O_BINARY);
    if (fd < 0) GTEST_SKIP() << "no full device here";
    errno = 0;
    EXPECT_EQ(WriteAtOffset(fd, "abc", 3, 0), -1);
    EXPECT_EQ(errno, ENOSPC);
    CloseDescriptor(fd);
}
#else
// A read or write interrupted by a signal is made again; any other failure is the answer, at
// once: a full disk retried would hang sfxmake for ever.
TEST_F(SeamsTest, OnlyAnInterruptedReadOrWriteIsMadeAgain) {
    const struct {
        bool write;
        int error;
        long long answer;  // of WriteAtOffset or ReadAtOffset
        int calls;
    } table[] = {{true, EINTR, 3, 2},  {true, ENOSPC, -1, 1}, {true, EIO, -1, 1},
                 {true, EDQUOT, -1, 1}, {false, EINTR, 3, 2}, {false, EIO, -1, 1}};
    for (const auto& row : table) {
        const std::string path = Path("planned.bin");
        const int fd = CreateNewFile(path, false);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(WriteAtOffset(fd, "abc", 3, 0), 3);
        planned = {fd, row.error, 0};
        errno = 0;
        char back[3];
        EXPECT_EQ(row.write ? WriteAtOffset(fd, "abc", 3, 0) : ReadAtOffset(fd, back, 3, 0), row.answer)
            << (row.write ? "write: " : "read: ") << std::strerror(row.error);
        if (row.answer < 0) {
            EXPECT_EQ(errno, row.error);
        }
        EXPECT_EQ(planned.calls, row.calls) << (row.write ? "write: " : "read: ") << std::strerror(row.error);
        planned = {};
        EXPECT_TRUE(CloseDescriptor(fd));
        RemovePath(path);
    }
}
#endif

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
    errno = 0;
    EXPECT_FALSE(ReplaceAtomically(Path("new.tmp"), Path("old.exe"))) << "nothing left to rename";
    EXPECT_EQ(errno, ENOENT) << "the reason is the system's";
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
// Two runs writing one output at once: each writes a name of its own beside the output, and the
// name ends with the whole file of the one that renamed last.
TEST_F(SeamsTest, TwoWritersOfOneNameEachRenameTheirOwnFile) {
    std::string error;
    OutputFile first, second;
    ASSERT_TRUE(first.Create(Path("both.exe"), error)) << error;
    ASSERT_TRUE(second.Create(Path("both.exe"), error)) << error;
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    for (const OutputFile* output : {&first, &second}) {
        EXPECT_EQ(std::filesystem::path(output->temporaryPath()).parent_path(),
                  std::filesystem::path(Path("both.exe")).parent_path())
            << "the temporary file is renamed within its folder";
    }
    ASSERT_TRUE(first.Write("first, whole", 12, error)) << error;
    ASSERT_TRUE(second.Write("second, whole", 13, error)) << error;
    ASSERT_TRUE(second.Commit(error)) << error;
    EXPECT_EQ(ReadText(Path("both.exe")), "second, whole");
    ASSERT_TRUE(first.Commit(error)) << error;
    EXPECT_EQ(ReadText(Path("both.exe")), "first, whole");
    EXPECT_EQ(TemporaryFilesIn(Path("")), 0);
}

// What a killed run leaves, under the old fixed name or under the very names this process tries
// next (a process id used again): passed over, never removed, never written.
TEST_F(SeamsTest, TemporaryFilesOfKilledRunsAreLeftAloneAndBlockNothing) {
    std::string error;
    OutputFile earlier;
    ASSERT_TRUE(earlier.Create(Path("out.exe"), error)) << error;
    const std::string used = earlier.temporaryPath();
    unsigned next = 0;
    while (next < 100000 && TemporaryOutputPath(Path("out.exe"), CurrentProcessId(), next) != used) ++next;
    ASSERT_LT(next++, 100000u) << used << " is not a name of this process";
    std::vector<std::string> stale = {Path("out.exe.sfxmake-tmp")};
    for (unsigned i = 0; i < 3; ++i) stale.push_back(TemporaryOutputPath(Path("out.exe"), CurrentProcessId(), next + i));
    // Planted with stdio: WriteWholeFile would take serial numbers of its own.
    for (const std::string& path : stale) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fputs("left by a killed run", file);
        std::fclose(file);
    }
    for (const bool commit : {false, true}) {
        OutputFile output;
        ASSERT_TRUE(output.Create(Path("out.exe"), error)) << error;
        EXPECT_EQ(std::count(stale.begin(), stale.end(), output.temporaryPath()), 0);
        ASSERT_TRUE(output.Write("new", 3, error)) << error;
        if (commit) {
            ASSERT_TRUE(output.Commit(error)) << error;
        }
    }
    EXPECT_EQ(ReadText(Path("out.exe")), "new");
    for (const std::string& path : stale) EXPECT_EQ(ReadText(path), "left by a killed run") << path;
    EXPECT_EQ(ReadText(used), "") << "the run still writing keeps its file";
}
// Each way an output fails names the output, as the user gave it, and leaves no temporary file.
TEST_F(SeamsTest, AFailedOutputNamesTheOutputAndLeavesNothing) {
    std::string error;
    OutputFile missing;
    EXPECT_FALSE(missing.Create(Path("missing") + "/out.exe", error));
    EXPECT_EQ(error.rfind(Path("missing") + "/out.exe: ", 0), 0u) << error;
    // A folder under the output's name: the rename at the end is what fails.
    ASSERT_TRUE(MakeDirectory(Path("folder.exe")));
    Write(Path("folder.exe") + "/inside", Text("keeps the folder from being replaced"));
    OutputFile output;
    ASSERT_TRUE(output.Create(Path("folder.exe"), error)) << error;
    ASSERT_TRUE(output.Write("whole", 5, error)) << error;
    EXPECT_FALSE(output.Commit(error));
    EXPECT_EQ(error.rfind(Path("folder.exe") + ": ", 0), 0u) << error;
    EXPECT_EQ(TemporaryFilesIn(Path("")), 0);
}

// A path put into a user's command is never text the shell parses: in sh's single quotes, each
// quote of its own closed and escaped; for cmd, not at all (a variable's name stands for it), since
// cmd expands % inside double quotes and no quoting keeps a path's %NAME% from it.
TEST(ShellCommandTest, APathReachesTheShellAsOneWordItDoesNotRead) {
    const std::string path = "C:/dir with 'quote' $HOME %OS% & !OS! ^ | < > (x)/setup.exe";
    const std::string expanded = ExpandShellCommand("sign {file} --in {in}", {{"{file}", path}, {"{in}", "b"}});
#ifdef _WIN32
    EXPECT_EQ(expanded, "sign \"%SFXMAKE_PATH_0%\" --in \"%SFXMAKE_PATH_1%\"");
#else
    EXPECT_EQ(expanded, "sign 'C:/dir with '\\''quote'\\'' $HOME %OS% & !OS! ^ | < > (x)/setup.exe' --in 'b'");
#endif
#ifndef _WIN32
    // A path that holds another placeholder's text is not expanded again.
    EXPECT_EQ(ExpandShellCommand("x {in}", {{"{in}", "{out}"}, {"{out}", "y"}}), "x '{out}'");
#endif
}

#ifdef _WIN32
// The Windows codes the seams meet, as the errno whose words the user then reads.
TEST(SetErrnoFromWindowsTest, NearestErrno) {
    const struct {
        unsigned long code;
        int error;
    } table[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT}, {ERROR_INVALID_NAME, ENOENT},
        {ERROR_BAD_NETPATH, ENOENT},    {ERROR_FILE_EXISTS, EEXIST},    {ERROR_ALREADY_EXISTS, EEXIST},
        {ERROR_ACCESS_DENIED, EACCES},  {ERROR_SHARING_VIOLATION, EACCES}, {ERROR_DISK_FULL, ENOSPC},
        {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_NOT_ENOUGH_MEMORY, EIO},
    };
    for (const auto& row : table) {
        errno = 0;
        SetErrnoFromWindows(row.code);
        EXPECT_EQ(errno, row.error) << row.code;
    }
}
#endif

// The system's own words for the codes the launcher's file code reports.
TEST(SystemErrorTextTest, TheSystemsOwnWords) {
#ifdef _WIN32
    // Windows' words, or Wine's.
    const std::string words = SystemErrorText(112);
    EXPECT_TRUE(words == "There is not enough space on the disk." || words == "Disk full.") << words;
#else
    EXPECT_EQ(SystemErrorText(112), std::strerror(ENOSPC));
    EXPECT_EQ(SystemErrorText(5), std::strerror(EACCES));
    EXPECT_EQ(SystemErrorText(1006), "") << "no errno turns into it";
#endif
}
}  // namespace
