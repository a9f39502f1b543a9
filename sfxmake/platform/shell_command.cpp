#include "platform/shell_command.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/interruption.h"

namespace {
// Replaces every occurrence of each placeholder, scanning the original text once, so that a path
// that happens to hold another placeholder's text is never expanded again.
std::string Expand(const std::string& command, const std::vector<ShellArgument>& arguments,
                   std::string (*quoted)(const std::string& path, std::size_t index)) {
    std::string result;
    std::size_t at = 0;
    while (at < command.size()) {
        bool replaced = false;
        for (std::size_t i = 0; i < arguments.size() && !replaced; ++i) {
            const std::string& placeholder = arguments[i].placeholder;
            if (placeholder.empty() || command.compare(at, placeholder.size(), placeholder) != 0) continue;
            result += quoted(arguments[i].path, i);
            at += placeholder.size();
            replaced = true;
        }
        if (!replaced) result += command[at++];
    }
    return result;
}
}  // namespace

#ifdef _WIN32
#include <windows.h>

#include "platform/file_calls.h"
#include "platform/wide_text.h"

namespace {
std::wstring VariableName(std::size_t index) { return L"SFXMAKE_PATH_" + std::to_wstring(index); }

std::string VariableReference(const std::string&, std::size_t index) {
    return "\"%" + Utf8Text(VariableName(index)) + "%\"";
}

struct OwnedHandle {
    HANDLE handle = nullptr;
    ~OwnedHandle() {
        if (handle) CloseHandle(handle);
    }
};

// The job that holds the running command and all it started: ended by the console's Ctrl+C
// handler too, which runs on a thread of its own.
std::atomic<HANDLE> g_job{nullptr};
void EndJob() {
    if (HANDLE job = g_job.load()) TerminateJobObject(job, 128 + 2);
}
}  // namespace

std::string ExpandShellCommand(const std::string& command, const std::vector<ShellArgument>& arguments) {
    return Expand(command, arguments, VariableReference);
}

ShellOutcome RunShellCommand(const std::string& command, const std::vector<ShellArgument>& arguments,
                             unsigned timeoutSeconds) {
    ShellOutcome outcome;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        SetEnvironmentVariableW(VariableName(i).c_str(), WidePath(arguments[i].path).c_str());
    }
    wchar_t shell[MAX_PATH];
    const UINT length = GetSystemDirectoryW(shell, MAX_PATH);
    std::wstring line = L"\"";
    line += (length > 0 && length < MAX_PATH ? std::wstring(shell, length) + L"\\cmd.exe" : L"cmd.exe");
    // /s: cmd takes everything between the first and the last quote as the command, as typed.
    line += L"\" /d /v:off /s /c \"" + WidePath(ExpandShellCommand(command, arguments)) + L"\"";
    OwnedHandle job{CreateJobObjectW(nullptr, nullptr)};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job.handle) SetInformationJobObject(job.handle, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    // The command writes where sfxmake writes, a console or a CI job's log alike.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE standard : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (standard && standard != INVALID_HANDLE_VALUE) SetHandleInformation(standard, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &process)) {
        SetErrnoFromWindows(GetLastError());
        return outcome;
    }
    OwnedHandle processHandle{process.hProcess};
    OwnedHandle threadHandle{process.hThread};
    if (job.handle) AssignProcessToJobObject(job.handle, process.hProcess);
    g_job.store(job.handle);
    CallOnInterrupt(EndJob);
    ResumeThread(process.hThread);
    const DWORD waited = WaitForSingleObject(process.hProcess, timeoutSeconds ? timeoutSeconds * 1000u : INFINITE);
    if (waited == WAIT_TIMEOUT) {
        if (job.handle) TerminateJobObject(job.handle, 1);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        outcome.ending = ShellOutcome::Ending::TimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        outcome.ending = ShellOutcome::Ending::Exited;
        outcome.status = static_cast<int>(code);
    }
    CallOnInterrupt(nullptr);
    g_job.store(nullptr);
    return outcome;
}
#else
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {
std::string SingleQuoted(const std::string& path, std::size_t) {
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command runs in a process group of its own, so that a time limit ends all it started; when
// sfxmake holds the terminal, the command's group gets it for as long as it runs (as a shell
// hands it to a job), so that it can ask for a PIN and Ctrl+C reaches it.
std::atomic<pid_t> g_group{0};

void Pause(long milliseconds) {
    timespec pause = {0, milliseconds * 1000000L};
    nanosleep(&pause, nullptr);
}

// Ends the group, asked first, then told; async-signal-safe, for the interruption handler too.
void EndGroup() {
    const pid_t group = g_group.load();
    if (group <= 0) return;
    kill(-group, SIGTERM);
    for (int waited = 0; waited < 200; ++waited) {
        if (waitpid(group, nullptr, WNOHANG) != 0) break;
        Pause(10);
    }
    kill(-group, SIGKILL);
    waitpid(group, nullptr, 0);
}

// Gives the terminal on stdin to `group`. A group that is not in the foreground is stopped for
// changing the terminal's owner unless it holds SIGTTOU off.
bool GiveTerminalTo(pid_t group) {
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTTOU);
    sigprocmask(SIG_BLOCK, &blocked, &old);
    const bool given = tcsetpgrp(STDIN_FILENO, group) == 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return given;
}

// Hands the terminal to `group` when sfxmake's own group holds it; true when it did.
bool HandTerminalTo(pid_t group) {
    return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp() && GiveTerminalTo(group);
}
}  // namespace

std::string ExpandShellCommand(const std::string& command, const std::vector<ShellArgument>& arguments) {
    return Expand(command, arguments, SingleQuoted);
}

ShellOutcome RunShellCommand(const std::string& command, const std::vector<ShellArgument>& arguments,
                             unsigned timeoutSeconds) {
    ShellOutcome outcome;
    const std::string line = ExpandShellCommand(command, arguments);
    // What sfxmake printed stands before what the command prints, and is not printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return outcome;
    if (child == 0) {
        setpgid(0, 0);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(child, child);
    g_group.store(child);
    CallOnInterrupt(EndGroup);
    const bool handed = HandTerminalTo(child);
    int status = 0;
    bool timedOut = false;
    const std::time_t deadline = std::time(nullptr) + static_cast<std::time_t>(timeoutSeconds);
    for (;;) {
        const pid_t done = waitpid(child, &status, timeoutSeconds ? WNOHANG : 0);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
        if (timeoutSeconds && std::time(nullptr) >= deadline) {
            timedOut = true;
            break;
        }
        if (timeoutSeconds) Pause(20);
    }
    if (timedOut) {
        EndGroup();
    } else {
        // Whatever the shell left running in its group goes with it.
        kill(-child, SIGKILL);
    }
    CallOnInterrupt(nullptr);
    g_group.store(0);
    if (handed) GiveTerminalTo(getpgrp());
    if (timedOut) {
        outcome.ending = ShellOutcome::Ending::TimedOut;
    } else if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
        // A shell that had Ctrl+C while it waited for its program reports it as 128 + SIGINT.
        outcome.ending = handed && outcome.status == 128 + SIGINT ? ShellOutcome::Ending::Interrupted
                                                                    : ShellOutcome::Ending::Exited;
    } else if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        outcome.ending = handed && signal == SIGINT ? ShellOutcome::Ending::Interrupted
                                                    : ShellOutcome::Ending::Signalled;
        outcome.status = signal;
    }
    return outcome;
}
#endif
