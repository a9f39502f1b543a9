// Starting the setup program and its run protocol, with the setup double as the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status.h"
#include "launcher/setup_run.h"
#include "setup_fixture.h"

namespace {
// Only matches at the start of a line count, so with "run " the tail of a word such as "rerun " is
// passed over. An empty log gives 0.
int CountLines(const std::string& log, const std::string& start) {
    int count = 0;
    for (std::size_t at = 0; (at = log.find(start, at)) != std::string::npos; at += start.size()) {
        if (at == 0 || log[at - 1] == '\n') ++count;
    }
    return count;
}

// Reads the first "cmdline " entry only. The 8 is the length of that prefix: with the entry at 20
// and its newline at 40, the result is the 12 characters from 28 on.
std::string CommandLineOfRun(const std::string& log) {
    const std::size_t at = log.find("cmdline ");
    if (at == std::string::npos) return "<none>";
    return log.substr(at + 8, log.find('\n', at) - at - 8);
}

std::string SelfOfRun(const std::string& log) {
    const std::size_t at = log.find("\nself ");
    if (at == std::string::npos) return "<none>";
    // The match itself begins with a newline, so the search for the line's end must start one
    // further on; from `at` it would find that same newline again.
    return log.substr(at + 6, log.find('\n', at + 1) - at - 6);
}
}  // namespace

TEST(SetupRunLoop, ExitCodeProtocol) {
    struct Case {
        const char* what;
        std::string script;
        bool programThere;
        int runs;
        Status status;
        std::uint32_t exitCode;
        bool restart;
        // False in just one case below: the third run still asks for a rerun, and the loop is
        // expected to hand that back instead of starting a fourth.
        bool finished;
    };
    // Each script line serves one run. The two cases that begin with a rerun and differ in "keep"
    // show its effect: with it the next run finds the program, without it the loop ends after one
    // run with ERROR_FILE_NOT_FOUND. A reboot code is expected back as SETUP_S_DONE plus the
    // restart flag, not as itself.
    const std::vector<Case> cases = {
        {"done", "0x20000000\n", true, 1, 0, SETUP_S_DONE, false, true},
        {"rerun while the file stays", "0x20000010 keep\n0x20000010 keep\n0x20000010\n", true, 3, 0, SETUP_S_RERUN,
         false, false},
        {"rerun, rerun, reboot", "0x20000010 keep\n0x20000010 keep\n0x20000012\n", true, 3, 0, SETUP_S_DONE, true,
         true},
        {"rerun after the file was deleted", "0x20000010\n", true, 1, ERROR_FILE_NOT_FOUND, 0, false, true},
        {"reboot", "0x20000012\n", true, 1, 0, SETUP_S_DONE, true, true},
        {"cancelled", "1223\n", true, 1, 0, 1223, false, true},
        {"missing program", "", false, 0, ERROR_FILE_NOT_FOUND, 0, false, true},
    };
    for (const Case& c : cases) {
        // A new fixture for each case gives it its own program, log and script, so the run count
        // starts from zero.
        SetupFixture fixture(c.script);
        if (!c.programThere) DeleteFileA(fixture.program.c_str());
        const RunOutcome outcome = RunSetupLoop(fixture.program, "/x");
        const std::string log = ReadText(fixture.log);
        EXPECT_EQ(CountLines(log, "run "), c.runs) << c.what;
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(outcome.restartRequested, c.restart) << c.what;
        EXPECT_EQ(outcome.finished, c.finished) << c.what;
        EXPECT_FALSE(FileExists(fixture.program)) << c.what << ": deleted after every run";
    }
}

TEST(RunProcessAndWait, WholeCommandLine) {
    struct Case {
        const char* what;
        std::size_t argumentLength;
        Status status;
        bool started;
    };
    SetupFixture probe("");
    // The limits below come from the probe's path, so they hold only while every case's fixture
    // has a path of the same length. With a path of 60 characters this is 63, and arguments of
    // kMaxCommandLineChars - 63 fill the command line exactly.
    const std::size_t quotedPath = probe.program.size() + 3;  // two quotes and a blank
    const std::vector<Case> cases = {
        {"short", 10, 0, true},
        // Far past the 260 bytes that a fixed buffer would have cut it to.
        {"long", 30000, 0, true},
        {"the longest the system takes", kMaxCommandLineChars - quotedPath, 0, true},
        {"one longer", kMaxCommandLineChars - quotedPath + 1, ERROR_FILENAME_EXCED_RANGE, false},
    };
    for (const Case& c : cases) {
        SetupFixture fixture("0x20000000\n");
        // The length must be at least 3, or the subtraction wraps. For 10 this gives "/a", seven x
        // and "z"; the distinct last letter shows that the end arrived.
        const std::string arguments = "/a" + std::string(c.argumentLength - 3, 'x') + "z";
        // No case expects 7, so a 0 after a failed start proves that the call wrote it.
        std::uint32_t exitCode = 7;
        EXPECT_EQ(RunProcessAndWait(fixture.program.c_str(), arguments.c_str(), &exitCode), c.status) << c.what;
        const std::string log = ReadText(fixture.log);
        EXPECT_EQ(CountLines(log, "run "), c.started ? 1 : 0) << c.what;
        EXPECT_EQ(exitCode, c.started ? SETUP_S_DONE : 0u) << c.what;
        if (c.started) {
            EXPECT_EQ(CommandLineOfRun(log), "\"" + fixture.program + "\" " + arguments) << c.what;
        }
    }
}

TEST(RunProcessAndWait, ArgumentsAndMissingProgram) {
    SetupFixture fixture("5\n5\n");
    std::uint32_t exitCode = 7;
    EXPECT_EQ(RunProcessAndWait(fixture.program.c_str(), "", &exitCode), 0u);
    EXPECT_EQ(exitCode, 5u);
    // Empty arguments still leave the blank after the quoted path.
    EXPECT_EQ(CommandLineOfRun(ReadText(fixture.log)), "\"" + fixture.program + "\" ");
    exitCode = 7;
    EXPECT_EQ(RunProcessAndWait((fixture.folder / "missing.setup").c_str(), nullptr, &exitCode),
              static_cast<Status>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(exitCode, 0u);
}

// The program runs by its name as given. Looked up as a command instead, a name without an
// extension would start the "name.exe" beside it: on Windows even when the named file is there,
// under Wine (which tries a path as given first) when it is not.
TEST(RunProcessAndWait, RunsTheFileNamedNotItsExeNeighbour) {
    struct Case {
        const char* what;
        bool programThere;
        Status status;
    };
    const std::vector<Case> cases = {
        {"the named file and its neighbour", true, SFX_OK},
        {"the neighbour alone", false, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetupFixture fixture("0x20000000\n", "setup");
        const std::string neighbour = fixture.folder / "setup.exe";
        ASSERT_TRUE(CopyFileA(WindowsPath(SFX_SETUP_DOUBLE).c_str(), neighbour.c_str(), FALSE)) << c.what;
        if (!c.programThere) DeleteFileA(fixture.program.c_str());
        std::uint32_t exitCode = 7;
        EXPECT_EQ(RunProcessAndWait(fixture.program.c_str(), nullptr, &exitCode), c.status) << c.what;
        EXPECT_EQ(SelfOfRun(ReadText(fixture.log)), c.programThere ? fixture.program : "<none>") << c.what;
    }
}
