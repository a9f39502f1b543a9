// A write that stops short and names no reason: some devices and file systems answer a full disk
// with a count of 0 and leave errno alone. This program takes the place of the runtime's write()
// to be such a device for one file, since no file system here behaves so.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../support/test_files.h"
#include "common/byte_stream.h"
#include "gtest/gtest.h"

namespace {
struct SilentFile {
    dev_t device = 0;
    ino_t inode = 0;
    bool watched = false;
    std::size_t room = 0;  // bytes the file still takes before it answers 0
};
SilentFile silent;

bool IsSilentFile(int descriptor) {
    struct stat facts;
    return silent.watched && fstat(descriptor, &facts) == 0 && facts.st_dev == silent.device &&
           facts.st_ino == silent.inode;
}
}  // namespace

extern "C" ssize_t write(int descriptor, const void* buffer, size_t count) {
    if (IsSilentFile(descriptor)) {
        if (silent.room == 0) return 0;
        if (count > silent.room) count = silent.room;
        silent.room -= count;
    }
    return static_cast<ssize_t>(syscall(SYS_write, descriptor, buffer, count));
}

namespace {
TEST(FileStream, AWriteThatStopsWithoutAReasonIsADiskFull) {
    const testfiles::TempDir folder;
    const std::string path = folder.File("silent-write.bin");
    const struct {
        std::size_t room;
        int errnoBefore;
    } rows[] = {{0, 0}, {0, EACCES}, {1000, EINVAL}, {4095, ENOENT}};
    for (const auto& row : rows) {
        SCOPED_TRACE("room " + std::to_string(row.room) + ", errno before " + std::to_string(row.errnoBefore));
        FileStream stream;
        ASSERT_TRUE(stream.OpenWrite(path.c_str()));
        struct stat facts;
        ASSERT_EQ(stat(path.c_str(), &facts), 0);
        silent = {facts.st_dev, facts.st_ino, true, row.room};
        const std::string data(4096, 'd');
        std::uint32_t done = 0;
        errno = row.errnoBefore;
        EXPECT_FALSE(stream.Write(data.data(), static_cast<std::uint32_t>(data.size()), &done));
        silent.watched = false;
        EXPECT_EQ(stream.lastError, SFX_ERROR_DISK_FULL);
        EXPECT_EQ(done, row.room);
        stream.Close();
    }
}
}  // namespace
