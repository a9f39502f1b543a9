// The worker that commits and closes the extracted files while the next one is written, and the
// places where the outside world may look into the work directory: each waits for every queued
// file first, so that nothing there finds a file the launcher still holds open.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/descriptor_io.h"
#include "../support/open_elsewhere.h"
#include "launcher/commit_queue.h"
#include "launcher/installed_product.h"
#include "launcher/restart.h"
#include "launcher/setup_run.h"
#include "launcher/work_directory.h"
#include "setup_fixture.h"

namespace {
constexpr std::uint32_t kTime = 1000000000u;  // 2001-09-09T01:46:40Z
// Enough files, and large enough, that the worker is still busy when the main thread reaches a
// place that must wait for it; more than the queue holds, so that the main thread also waits for room.
constexpr int kFiles = 12;
constexpr unsigned kFileBytes = 2u * 1024 * 1024;

std::string FileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "pending-%02d.bin", index);
    return name;
}

// Writes the files as the archive does, through the runtime's descriptors, and queues each one's
// commit without closing it.
std::vector<std::string> QueueWrittenFiles(const std::string& folder) {
    const std::string bytes(kFileBytes, 'q');
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = folder + "\\" + FileName(i);
        const int descriptor = fdio::Open(path.c_str(), fdio::kOpenWrite, fdio::kCreateMode);
        EXPECT_NE(descriptor, -1) << path;
        if (descriptor == -1) continue;
        EXPECT_EQ(fdio::Write(descriptor, bytes.data(), kFileBytes), static_cast<int>(kFileBytes)) << path;
        QueueCommit(descriptor, path.c_str(), kTime);
        paths.push_back(path);
    }
    return paths;
}

std::string StillOpen(const std::vector<std::string>& paths) {
    std::string open;
    for (const std::string& path : paths) {
        if (OpenElsewhere(path)) open += " " + path.substr(path.rfind('\\') + 1);
    }
    return open.empty() ? "none" : open.substr(1);
}

std::uint32_t LastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    ULARGE_INTEGER value;
    value.LowPart = data.ftLastWriteTime.dwLowDateTime;
    value.HighPart = data.ftLastWriteTime.dwHighDateTime;
    return static_cast<std::uint32_t>(value.QuadPart / 10000000ull - 11644473600ull);
}

// What the restart's fake saw when it was asked to restart Windows.
std::vector<std::string> pathsAtRestart;
std::string openAtRestart;

BOOL WINAPI Windows98(OSVERSIONINFOA* version) {
    version->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    version->dwMajorVersion = 4;
    version->dwMinorVersion = 10;
    return TRUE;
}
FARPROC NoShutdownCall(const char*) { return nullptr; }
BOOL WINAPI RecordOpenFiles(UINT, DWORD) {
    openAtRestart = StillOpen(pathsAtRestart);
    return TRUE;
}
}  // namespace

TEST(CommitQueue, EveryPlaceTheOutsideWorldLooksFirstWaitsForTheQueue) {
    // Each look answers which files were still open in the launcher at the moment it looked.
    struct Case {
        const char* what;
        std::function<std::string(SetupFixture& fixture, const std::vector<std::string>& paths)> look;
    };
    const std::vector<Case> cases = {
        {"the setup program's process, as it starts",
         [](SetupFixture& fixture, const std::vector<std::string>&) {
             std::uint32_t exitCode = 0;
             EXPECT_EQ(RunProcessAndWait(fixture.program.c_str(), "/x", &exitCode), SFX_OK);
             const std::string log = ReadText(fixture.log);
             const std::size_t at = log.find("\nopen-elsewhere ");
             if (at == std::string::npos) return std::string("<no report>");
             return log.substr(at + 16, log.find('\n', at + 1) - at - 16);
         }},
        {"the restart, when it is asked for",
         [](SetupFixture&, const std::vector<std::string>& paths) {
             pathsAtRestart = paths;
             openAtRestart = "<not asked>";
             static const RestartSystemCalls calls{Windows98, NoShutdownCall, RecordOpenFiles};
             RequestRestart(calls);
             return openAtRestart;
         }},
        // No installed edition here, so the hand-off ends where it has looked for one, which it
        // does only after the queue is empty.
        {"the installed product's hand-off, once it has looked",
         [](SetupFixture& fixture, const std::vector<std::string>& paths) {
             std::string program = fixture.program;
             std::string commandLine = "/x";
             const RunOutcome outcome =
                 TryInstalledProductHandOff(GetModuleHandleA(nullptr), fixture.folder.path.c_str(), "", program,
                                            commandLine);
             EXPECT_FALSE(outcome.finished);
             return StillOpen(paths);
         }},
    };
    for (const Case& c : cases) {
        SetupFixture fixture("0x20000000\n");
        const std::vector<std::string> paths = QueueWrittenFiles(fixture.folder.path);
        EXPECT_EQ(c.look(fixture, paths), "none") << c.what;
        FinishPendingCommits();
        for (const std::string& path : paths) {
            EXPECT_EQ(ReadText(path).size(), kFileBytes) << c.what << ": " << path;
            EXPECT_EQ(LastWriteTime(path), kTime) << c.what << ": " << path;
        }
    }
}

TEST(CommitQueue, TheCleanupWaitsForTheQueueAndLeavesNothing) {
    TestFolder parent("commit-cleanup");
    const std::string workDirectory = parent / "_qx_sfx.tm~a00001";
    ASSERT_TRUE(CreateDirectoryA(workDirectory.c_str(), nullptr));
    const std::vector<std::string> paths = QueueWrittenFiles(workDirectory);
    ASSERT_EQ(paths.size(), static_cast<std::size_t>(kFiles));
    UniqueHandle hold;
    RemoveWorkDirectory(workDirectory.c_str(), hold);
    EXPECT_FALSE(FileExists(workDirectory));
    for (const std::string& path : paths) EXPECT_FALSE(FileExists(path)) << path;
}

// The commit's outcome was never looked at: a file whose commit fails is kept, closed and given
// its time all the same, and the files queued after it are finished too.
TEST(CommitQueue, AFailedCommitIsPassedOverAsBefore) {
    TestFolder folder("commit-failure");
    const std::string readOnly = folder / "read-only.bin";
    WriteText(readOnly, "written before");
    // A descriptor that cannot write cannot be committed either: the runtime's commit fails on it.
    const int probe = fdio::Open(readOnly.c_str(), fdio::kOpenRead, 0);
    ASSERT_NE(probe, -1);
    ASSERT_EQ(fdio::Commit(probe), -1);
    fdio::CloseFd(probe);

    struct Case {
        const char* name;
        bool commitFails;
    };
    const std::vector<Case> cases = {
        {"first.bin", false}, {"read-only.bin", true}, {"after.bin", false}, {"last.bin", false}};
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        const std::string path = folder / c.name;
        const int descriptor = c.commitFails ? fdio::Open(path.c_str(), fdio::kOpenRead, 0)
                                             : fdio::Open(path.c_str(), fdio::kOpenWrite, fdio::kCreateMode);
        ASSERT_NE(descriptor, -1) << c.name;
        if (!c.commitFails) {
            ASSERT_EQ(fdio::Write(descriptor, "new", 3), 3) << c.name;
        }
        QueueCommit(descriptor, path.c_str(), kTime);
        paths.push_back(path);
    }
    FinishPendingCommits();
    EXPECT_EQ(StillOpen(paths), "none");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ReadText(paths[i]), cases[i].commitFails ? "written before" : "new") << cases[i].name;
        EXPECT_EQ(LastWriteTime(paths[i]), kTime) << cases[i].name;
    }
}
