#include "launcher/restart.h"

#include "common/launcher_texts.h"
#include "common/wide_text.h"
#include "launcher/commit_queue.h"
#include "launcher/launcher_text.h"
#include "launcher/system_calls.h"
#include "common/win_handles.h"

namespace {

// Planned; major reason application, minor reason installation.
constexpr DWORD kShutdownReason = 0x80040002;

template <typename Function>
Function FindShutdownCall(const RestartSystemCalls& calls, const char* name) {
    return ExportAs<Function>(calls.findShutdownCall(name));
}

// The shutdown privilege of the launcher's own process, enabled for the owner's lifetime. A user
// who lacks it is refused by the shutdown call itself, so failures here are not worth a word.
class ShutdownPrivilege {
public:
    ShutdownPrivilege() {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.receive())) {
            token_.reset();
            return;
        }
        privileges_.PrivilegeCount = 1;
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges_.Privileges[0].Luid);
        Set(SE_PRIVILEGE_ENABLED);
    }
    ~ShutdownPrivilege() {
        if (token_) Set(0);
    }
    ShutdownPrivilege(const ShutdownPrivilege&) = delete;
    ShutdownPrivilege& operator=(const ShutdownPrivilege&) = delete;

private:
    void Set(DWORD attributes) {
        privileges_.Privileges[0].Attributes = attributes;
        AdjustTokenPrivileges(token_.get(), FALSE, &privileges_, 0, nullptr, nullptr);
    }

    UniqueHandle token_;
    TOKEN_PRIVILEGES privileges_{};
};

}  // namespace

const RestartSystemCalls& RealRestartSystemCalls() {
    // A system may lack the shutdown calls, so they are found by name rather than imported.
    static const RestartSystemCalls calls{GetVersionExA, FindOptionalCall, ExitWindowsEx};
    return calls;
}

void RequestRestart(const RestartSystemCalls& calls) {
    FinishPendingCommits();
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    calls.getVersionEx(&version);
    // Neither the shutdown calls nor the fallback force running applications closed.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        calls.exitWindowsEx(EWX_REBOOT, 0);
        return;
    }
    // The shutdown calls take the message as a writable string.
    WideText message;
    LoadLauncherText(SFX_TEXT_RESTART, message);
    ShutdownPrivilege privilege;
    if (version.dwMajorVersion == 4) {
        if (auto shutdown = FindShutdownCall<InitiateSystemShutdownWFunction>(calls, "InitiateSystemShutdownW"))
            shutdown(nullptr, message.data(), 0, FALSE, TRUE);
        else
            calls.exitWindowsEx(EWX_REBOOT, 0);
        return;
    }
    if (auto shutdown = FindShutdownCall<InitiateSystemShutdownExWFunction>(calls, "InitiateSystemShutdownExW"))
        shutdown(nullptr, message.data(), 0, FALSE, TRUE, kShutdownReason);
    else
        calls.exitWindowsEx(EWX_REBOOT, 0);
}
