/*
 * Starts the setup program, waits for it and turns its exit code into the run's outcome.
 * RunSetupLoop calls RunProcessAndWait for each run, which builds the quoted command line and
 * returns a status apart from the program's own exit code. Only a run whose status is SFX_OK has
 * its exit code interpreted.
 */
#include "launcher/setup_run.h"

#include <windows.h>

#include "launcher/commit_queue.h"
#include "launcher/file_helpers.h"
#include "launcher/system_calls.h"
#include "common/win_handles.h"
#include "progress/progress.h"

namespace {
constexpr int kMaxSetupRuns = 3;

using AllowSetForegroundWindowFunction = BOOL(WINAPI*)(DWORD);

void AllowForeground(DWORD processId) {
    auto allow = FindOptionalCall<AllowSetForegroundWindowFunction>("AllowSetForegroundWindow");
    if (allow) allow(processId);
}
}  // namespace

std::string ComposeCommandLine(const char* program, const char* arguments) {
    std::string commandLine = "\"";
    commandLine += program;
    commandLine += '"';
    if (arguments) {
        commandLine += ' ';
        commandLine += arguments;
    }
    return commandLine;
}

Status RunProcessAndWait(const char* program, const char* arguments, std::uint32_t* exitCode) {
    if (exitCode) *exitCode = 0;
    std::string commandLine = ComposeCommandLine(program, arguments);
    // Two quotes and a space count too: a 20-character path with 10 characters of arguments makes
    // 33.
    if (commandLine.size() > kMaxCommandLineChars) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    FinishPendingCommits();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The application name pins the program to exactly that file, whatever its extension.
    if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &started)) {
        return GetLastError();
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    // Fixed order: the program may not run before it has the foreground and the window is gone.
    AllowForeground(started.dwProcessId);
    StopProgressWindow();
    ResumeThread(thread.get());
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        const DWORD error = GetLastError();
        // Closing the handles may change the last error, so they are closed first and the saved
        // code is set after them.
        process.reset();
        thread.reset();
        SetLastError(error);
        return error;
    }
    if (exitCode) *exitCode = code;
    return SFX_OK;
}

RunOutcome RunSetupLoop(const std::string& setupProgramPath, const std::string& setupCommandLine) {
    RunOutcome outcome;
    for (int run = 0; run < kMaxSetupRuns && !outcome.finished; ++run) {
        outcome.status = RunProcessAndWait(setupProgramPath.c_str(), setupCommandLine.c_str(), &outcome.exitCode);
        // A rerun starts whatever file stands at this path by then; with none there,
        // CreateProcessA fails and the next pass ends the loop with that error.
        DeleteFileRetrying(setupProgramPath.c_str());
        if (outcome.status != SFX_OK) {
            outcome.finished = true;
        } else if (outcome.exitCode == SETUP_S_REBOOT) {
            outcome.finished = true;
            outcome.restartRequested = true;
            // The caller sees a plain success code; the wish to restart travels only in
            // restartRequested.
            outcome.exitCode = SETUP_S_DONE;
        } else if (outcome.exitCode != SETUP_S_RERUN) {
            outcome.finished = true;
        }
    }
    return outcome;
}
