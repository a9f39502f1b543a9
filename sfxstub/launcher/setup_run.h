#pragma once
#include <cstdint>
#include <string>

#include "common/status.h"
#include "launcher/run_outcome.h"

// The longest command line CreateProcess takes, terminating zero excluded.
constexpr std::size_t kMaxCommandLineChars = 32766;

// "\"program\" arguments" (or "\"program\"" without arguments), whole: a longer text than the
// system takes fails with ERROR_FILENAME_EXCED_RANGE and starts nothing.
std::string ComposeCommandLine(const char* program, const char* arguments);

// Starts the program suspended, lets it take the foreground, closes the progress window, resumes
// it and waits for its end. 0 with its exit code, or the Win32 code of the failed step (exit code 0).
Status RunProcessAndWait(const char* program, const char* arguments, std::uint32_t* exitCode);

// Runs the setup program up to three times by its exit-code protocol: SETUP_S_RERUN asks for
// another run, SETUP_S_REBOOT ends the runs with SETUP_S_DONE and a restart request. The program
// file is deleted after every run. A third SETUP_S_RERUN ends the runs unfinished.
RunOutcome RunSetupLoop(const std::string& setupProgramPath, const std::string& setupCommandLine);
