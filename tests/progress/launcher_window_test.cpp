// The real launcher's progress window, seen from outside while it runs: packed at test time by
// sfxmake around the setup program's double and a large entry, so that extraction takes a while.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host_process.h"

namespace {

constexpr DWORD kSetupDone = 0x20000000;

// Wine shows the build's Linux paths on drive Z:.
std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return "Z:" + path;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LauncherRun {
    bool windowSeen = false;
    int sightings = 0;  // polls, about a millisecond apart, that found the window
    DWORD exitCode = STILL_ACTIVE;
    std::string setupLog;
};

// Runs the packed launcher with a command-line tail, looking for its progress window until it ends.
LauncherRun RunLauncher(const std::string& tail, const std::string& logName) {
    std::string launcher = WindowsPath(SFX_PACKED_LAUNCHER);
    std::string log = WindowsPath(SFX_PACKED_DIR) + "\\" + logName;
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("SFX_DOUBLE_LOG", log.c_str());
    std::string commandLine = "\"" + launcher + "\"" + (tail.empty() ? "" : " " + tail);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    LauncherRun run;
    if (!CreateProcessA(launcher.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        return run;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    for (DWORD waited = 0; WaitForSingleObject(process.get(), 1) == WAIT_TIMEOUT && waited < 10 * kPatienceMs;
         ++waited) {
        if (FindProgressWindow(info.dwProcessId)) {
            run.windowSeen = true;
            ++run.sightings;
        }
    }
    if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process.get(), 99);
    GetExitCodeProcess(process.get(), &run.exitCode);
    run.setupLog = ReadText(std::string(SFX_PACKED_DIR) + "/" + logName);
    return run;
}

struct SwitchCase {
    const char* name;
    const char* tail;
    bool windowShown;
    DWORD exitCode;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class LauncherWindow : public testing::TestWithParam<SwitchCase> {};

TEST_P(LauncherWindow, ShowsTheWindowUnlessASilentSwitchIsGiven) {
    const SwitchCase& c = GetParam();
    LauncherRun run = RunLauncher(c.tail, std::string(c.name) + ".log");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.windowSeen, c.windowShown) << run.sightings << " sightings";
    // The setup program ran once, and found no progress window on the screen.
    EXPECT_EQ(run.setupLog.rfind("run 1\n", 0), 0u) << run.setupLog;
    EXPECT_EQ(run.setupLog.find("run 2\n"), std::string::npos) << run.setupLog;
    EXPECT_NE(run.setupLog.find("\nprogress-window none\n"), std::string::npos) << run.setupLog;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherWindow,
    testing::Values(SwitchCase{"Silent", "/silent", false, kSetupDone},
                    SwitchCase{"VerySilent", "/verysilent", false, kSetupDone},
                    SwitchCase{"Oem", "/oem", false, kSetupDone},
                    SwitchCase{"Msi", "/msi", false, 0},
                    // Switches are case-sensitive: this one is not a silent switch.
                    SwitchCase{"SilentInCapitals", "/Silent", true, kSetupDone},
                    SwitchCase{"NoSwitch", "", true, kSetupDone}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
