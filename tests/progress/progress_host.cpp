// Runs the progress API by a script of steps given as arguments:
//   start          register the class (icon 1) and start the window as the launcher does
//   total=N        SetProgressTotal(N)
//   advance=N      AdvanceProgress(N)
//   stop           StopProgressWindow()
//   signal=NAME    set the named event NAME (made by the test)
//   wait=NAME      wait for the named event NAME
//   mark=PATH      create the empty file PATH (for scripts on the other side of Wine)
//   await=PATH     wait until the file PATH exists
// Exits with 0 when every step ran, 2 for a step it does not know, 3 when an event or a file is
// missing or a wait runs out.
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <cstring>

#include "common/win_handles.h"
#include "progress/progress.h"

namespace {

constexpr DWORD kWaitLimitMs = 60000;
constexpr DWORD kFilePollMs = 50;

class NamedEvent {
public:
    explicit NamedEvent(const char* name) : event(OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name)) {}
    bool Set() const { return event && SetEvent(event.get()); }
    bool Wait() const { return event && WaitForSingleObject(event.get(), kWaitLimitMs) == WAIT_OBJECT_0; }

private:
    UniqueHandle event;
};

const char* ValueOf(const char* step, const char* key) {
    size_t length = std::strlen(key);
    return std::strncmp(step, key, length) == 0 ? step + length : nullptr;
}

bool Mark(const char* path) {
    UniqueHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

bool AwaitFile(const char* path) {
    for (DWORD waited = 0; waited < kWaitLimitMs; waited += kFilePollMs) {
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(kFilePollMs);
    }
    return false;
}

std::uint32_t Number(const char* text) { return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)); }

int RunStep(const char* step) {
    if (std::strcmp(step, "start") == 0) {
        RegisterProgressWindowClass(GetModuleHandleA(nullptr), 1);
        StartProgressWindow(129, L"Setup", 6, 6, 0, 15);
    } else if (std::strcmp(step, "stop") == 0) {
        StopProgressWindow();
    } else if (const char* total = ValueOf(step, "total=")) {
        SetProgressTotal(Number(total));
    } else if (const char* amount = ValueOf(step, "advance=")) {
        AdvanceProgress(Number(amount));
    } else if (const char* name = ValueOf(step, "signal=")) {
        if (!NamedEvent(name).Set()) return 3;
    } else if (const char* name = ValueOf(step, "wait=")) {
        if (!NamedEvent(name).Wait()) return 3;
    } else if (const char* path = ValueOf(step, "mark=")) {
        if (!Mark(path)) return 3;
    } else if (const char* path = ValueOf(step, "await=")) {
        if (!AwaitFile(path)) return 3;
    } else {
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InitCommonControls();
    for (int i = 1; i < argc; ++i) {
        if (int failure = RunStep(argv[i])) return failure;
    }
    return 0;
}
