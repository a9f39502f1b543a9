// The setup program never runs while the progress window is up. The window's own thread is made
// slow to close: it holds the close request until setup has looked for the window (or for a while,
// when setup cannot run yet). A program let run before the window is gone therefore always sees
// it, however fast or slow the system starts it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "launcher/setup_run.h"
#include "progress/progress.h"
#include "setup_fixture.h"

namespace {
constexpr DWORD kHoldMs = 1500;  // well under the time the launcher waits for the window's thread

struct Hold {
    WNDPROC original = nullptr;
    std::string log;  // the double's log: its "progress-window" line ends the hold
    std::atomic<bool> armed{false};
};
Hold hold;

LRESULT CALLBACK HoldingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The launcher's own requests are the application's messages; the first after arming is the
    // request to close.
    if (message >= WM_APP && message <= 0xBFFF && hold.armed.exchange(false)) {
        for (DWORD waited = 0; waited < kHoldMs; waited += 20) {
            if (ReadText(hold.log).find("\nprogress-window ") != std::string::npos) break;
            Sleep(20);
        }
    }
    return CallWindowProcA(hold.original, window, message, wParam, lParam);
}

// Bounds a wait for a window that appears in milliseconds: generous, since an emulated machine can
// take seconds.
HWND WaitForProgressWindow() {
    for (int tries = 0; tries < 2000; ++tries) {
        if (HWND window = FindWindowA("AniProgressClass", nullptr)) return window;
        Sleep(10);
    }
    return nullptr;
}

TEST(RunProcessAndWait, TheProgressWindowIsGoneBeforeTheProgramRuns) {
    SetupFixture fixture("0x20000000\n");
    RegisterProgressWindowClass(GetModuleHandleA(nullptr), 0);
    StartProgressWindow(0, L"Setup", 6, 6, 0, 15);
    HWND window = WaitForProgressWindow();
    ASSERT_NE(window, nullptr);
    hold.log = fixture.log;
    hold.original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HoldingProcedure)));
    ASSERT_NE(hold.original, nullptr);
    hold.armed = true;

    std::uint32_t exitCode = 0;
    EXPECT_EQ(RunProcessAndWait(fixture.program.c_str(), nullptr, &exitCode), SFX_OK);
    EXPECT_EQ(exitCode, SETUP_S_DONE);
    const std::string log = ReadText(fixture.log);
    EXPECT_NE(log.find("\nprogress-window none\n"), std::string::npos) << log;
    EXPECT_EQ(FindWindowA("AniProgressClass", nullptr), nullptr);
}
}  // namespace
