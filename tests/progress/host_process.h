#pragma once
// What the window tests need to drive progress_host.exe and to look at its window from outside.
#include <windows.h>

#include <string>
#include <vector>

#include "common/win_handles.h"

// A manual-reset event with a name of its own, for one step of a host's script.
class ScriptEvent {
public:
    ScriptEvent() : name(UniqueName()), event(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
    const std::string name;
    void Set() const { SetEvent(event.get()); }
    bool WaitFor(DWORD ms) const { return WaitForSingleObject(event.get(), ms) == WAIT_OBJECT_0; }

private:
    static std::string UniqueName() {
        static LONG counter = 0;
        return "sfx-progress-test-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(InterlockedIncrement(&counter));
    }
    UniqueHandle event;
};

// progress_host.exe (beside the test program) running a script; ended at destruction if still running.
class HostProcess {
public:
    explicit HostProcess(const std::vector<std::string>& steps) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string host(path);
        host = host.substr(0, host.find_last_of('\\') + 1) + "progress_host.exe";
        std::string commandLine = "\"" + host + "\"";
        for (const std::string& step : steps) commandLine += " " + step;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessA(host.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
            CloseHandle(info.hThread);
            *process.receive() = info.hProcess;
            id = info.dwProcessId;
        }
    }
    ~HostProcess() {
        if (Running()) {
            TerminateProcess(process.get(), 99);
            WaitForSingleObject(process.get(), INFINITE);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool Started() const { return static_cast<bool>(process); }
    bool Running() const { return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; }
    // The exit code once the host has ended, or STILL_ACTIVE if it has not within ms.
    DWORD ExitCode(DWORD ms) const {
        DWORD code = STILL_ACTIVE;
        if (process && WaitForSingleObject(process.get(), ms) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
        return code;
    }
    DWORD Id() const { return id; }

private:
    UniqueHandle process;
    DWORD id = 0;
};

// Generous: bounds a wait for something that happens in milliseconds, so that a fault fails the
// test instead of hanging it.
constexpr DWORD kPatienceMs = 20000;

inline HWND FindProgressWindow(DWORD processId) {
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "AniProgressClass", "Setup")) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) return window;
    }
    return nullptr;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
    for (DWORD waited = 0; waited < kPatienceMs; waited += 10) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

// The host's window once it is shown (it is sized and placed before it is shown), or null.
inline HWND WaitForShownWindow(const HostProcess& host) {
    HWND window = nullptr;
    WaitUntil([&] {
        window = FindProgressWindow(host.Id());
        return (window && IsWindowVisible(window)) || !host.Running();
    });
    return window && IsWindowVisible(window) ? window : nullptr;
}
