// The progress window as another process sees it: progress_host.exe runs the API as the launcher
// does, and these tests look at its window through FindWindow and the controls' messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <numeric>
#include <string>
#include <vector>

#include "host_process.h"
#include "progress/progress_bar.h"

namespace {

constexpr int kAnimationId = 1000;
constexpr int kBarId = 1001;
constexpr int kMargin = 6;
constexpr int kClipWidth = 260;
constexpr int kClipHeight = 40;
constexpr int kBarHeight = 15;

RECT ChildInClient(HWND window, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(window, id), &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool ShowsMarquee(HWND bar) { return (GetWindowLongA(bar, GWL_STYLE) & PBS_MARQUEE) != 0; }

TEST(ProgressWindow, IsCentredAndSizedToTheClipAndTheBar) {
    ScriptEvent go;
    HostProcess host({"start", "wait=" + go.name, "stop"});
    ASSERT_TRUE(host.Started());
    HWND window = WaitForShownWindow(host);
    ASSERT_NE(window, nullptr);

    LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0) << std::hex << style;
    EXPECT_NE(style & WS_THICKFRAME, 0) << std::hex << style;
    EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    // The window's size comes from the frame metrics the system reports; the frame it really draws
    // may be thinner (Wine draws 3 pixels where it reports 4), which the client-area checks cover.
    int fx = GetSystemMetrics(SM_CXFRAME);
    int fy = GetSystemMetrics(SM_CYFRAME);
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, 2 * kMargin + 2 + fx + kClipWidth);
    EXPECT_EQ(outer.bottom - outer.top, fy + kMargin + 2 * kMargin + 2 + kClipHeight + kBarHeight);

    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(outer.left, GetSystemMetrics(SM_CXSCREEN) / 2 - client.right / 2);
    EXPECT_EQ(outer.top, GetSystemMetrics(SM_CYSCREEN) / 2 - client.bottom / 2);

    RECT clip = ChildInClient(window, kAnimationId);
    RECT bar = ChildInClient(window, kBarId);
    EXPECT_EQ(clip.left, kMargin);
    EXPECT_EQ(clip.top, kMargin);
    EXPECT_EQ(clip.right - clip.left, kClipWidth);
    EXPECT_EQ(clip.bottom - clip.top, kClipHeight);
    EXPECT_EQ(bar.left, kMargin);
    EXPECT_EQ(bar.top, clip.bottom + kMargin);
    EXPECT_EQ(bar.right - bar.left, kClipWidth);
    EXPECT_EQ(bar.bottom - bar.top, kBarHeight);
    EXPECT_TRUE(Inside(clip, client)) << "client " << client.right << "x" << client.bottom;
    EXPECT_TRUE(Inside(bar, client)) << "client " << client.right << "x" << client.bottom;
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kAnimationId)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kBarId)));

    char className[64] = {};
    GetClassNameA(GetDlgItem(window, kAnimationId), className, sizeof className);
    EXPECT_STREQ(className, "SysAnimate32");
    GetClassNameA(GetDlgItem(window, kBarId), className, sizeof className);
    EXPECT_STREQ(className, "msctls_progress32");

    // Dragged by any point: the whole window answers as caption.
    POINT centre{(outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2};
    EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(centre.x, centre.y)), HTCAPTION);

    go.Set();
    EXPECT_EQ(host.ExitCode(kPatienceMs), 0u);
}

struct BytesCase {
    const char* name;
    std::uint32_t total;
    std::vector<std::uint32_t> advances;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

class ProgressBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(ProgressBytes, MarqueeUntilTheTotalThenTheBytesExtracted) {
    const BytesCase& c = GetParam();
    ScriptEvent go, advanced, resume, stopped, finish;
    std::vector<std::string> script{"start", "wait=" + go.name, "total=" + std::to_string(c.total)};
    for (std::uint32_t amount : c.advances) script.push_back("advance=" + std::to_string(amount));
    script.insert(script.end(), {"signal=" + advanced.name, "wait=" + resume.name, "stop", "signal=" + stopped.name,
                                 "wait=" + finish.name});
    HostProcess host(script);
    ASSERT_TRUE(host.Started());
    HWND window = WaitForShownWindow(host);
    ASSERT_NE(window, nullptr);
    HWND bar = GetDlgItem(window, kBarId);
    EXPECT_TRUE(ShowsMarquee(bar));

    go.Set();
    ASSERT_TRUE(advanced.WaitFor(kPatienceMs));
    EXPECT_FALSE(ShowsMarquee(bar));
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0)), c.total);
    std::uint32_t extracted = std::accumulate(c.advances.begin(), c.advances.end(), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(SendMessageA(bar, PBM_GETPOS, 0, 0)), extracted);

    // StopProgressWindow returns only once the window is gone.
    resume.Set();
    ASSERT_TRUE(stopped.WaitFor(kPatienceMs));
    EXPECT_EQ(FindProgressWindow(host.Id()), nullptr);
    finish.Set();
    EXPECT_EQ(host.ExitCode(kPatienceMs), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBytes,
                         testing::Values(BytesCase{"PartWay", 1000, {250, 250}},
                                         BytesCase{"NothingYet", 4096, {}},
                                         BytesCase{"AddsUpToFull", 1000, {400, 100, 500}},
                                         BytesCase{"LargestTotal", 2147483647u, {2147483647u}},
                                         BytesCase{"EmptyArchive", 0, {}}),
                         [](const testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.name); });

// The launcher's foreground event, reset and closed whatever the test's outcome: a manual-reset
// event left set would close the next test's window at once.
class ForegroundEvent {
public:
    ForegroundEvent() : event(CreateEventA(nullptr, TRUE, FALSE, "kvoSetupIsForeground")) {}
    ~ForegroundEvent() { ResetEvent(event.get()); }
    void Set() const { SetEvent(event.get()); }

private:
    UniqueHandle event;
};

TEST(ProgressWindow, ClosesWhenAnotherProcessSignalsTheForegroundEvent) {
    ForegroundEvent foreground;
    ScriptEvent go, done;
    HostProcess host({"start", "wait=" + go.name, "total=100", "advance=60", "advance=40", "stop", "stop",
                      "signal=" + done.name});
    ASSERT_TRUE(host.Started());
    ASSERT_NE(WaitForShownWindow(host), nullptr);

    foreground.Set();
    EXPECT_TRUE(WaitUntil([&] { return FindProgressWindow(host.Id()) == nullptr; }));
    // The host has not been let go yet: the window closed by itself while the work goes on.
    EXPECT_TRUE(host.Running());

    go.Set();
    EXPECT_TRUE(done.WaitFor(kPatienceMs));
    EXPECT_EQ(host.ExitCode(kPatienceMs), 0u);
}

// A manual-reset event left set by an earlier process: the window closes at its first tick, about
// 100 ms after it is made. It is looked for every millisecond from the host's start.
TEST(ProgressWindow, ClosesAtItsFirstTickWhenTheForegroundEventIsAlreadySet) {
    ForegroundEvent foreground;
    foreground.Set();
    ScriptEvent go, done;
    HostProcess host({"start", "wait=" + go.name, "total=100", "advance=100", "stop", "signal=" + done.name});
    ASSERT_TRUE(host.Started());
    bool seen = false;
    for (DWORD polls = 0; polls < 10 * kPatienceMs && !seen && host.Running(); ++polls) {
        seen = FindProgressWindow(host.Id()) != nullptr;
        if (!seen) Sleep(1);
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(WaitUntil([&] { return FindProgressWindow(host.Id()) == nullptr; }));
    EXPECT_TRUE(host.Running());

    go.Set();
    EXPECT_TRUE(done.WaitFor(kPatienceMs));
    EXPECT_EQ(host.ExitCode(kPatienceMs), 0u);
}

struct NoWindowCase {
    const char* name;
    std::vector<std::string> script;
};

void PrintTo(const NoWindowCase& c, std::ostream* out) { *out << c.name; }

class ProgressWithoutWindow : public testing::TestWithParam<NoWindowCase> {};

// Calls with no window (as in the silent modes), and stops after a stop, are harmless.
TEST_P(ProgressWithoutWindow, RunsToTheEndAndLeavesNoWindow) {
    HostProcess host(GetParam().script);
    ASSERT_TRUE(host.Started());
    EXPECT_EQ(host.ExitCode(kPatienceMs), 0u);
    EXPECT_EQ(FindProgressWindow(host.Id()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressWithoutWindow,
    testing::Values(NoWindowCase{"NeverStarted", {"total=10", "advance=4", "advance=6", "stop", "stop"}},
                    NoWindowCase{"StopAloneTwice", {"stop", "stop"}},
                    NoWindowCase{"StopRightAfterStart", {"start", "stop"}},
                    NoWindowCase{"StopTwice", {"start", "total=5", "advance=5", "stop", "stop"}},
                    NoWindowCase{"CallsAfterStop", {"start", "stop", "total=7", "advance=7", "stop"}}),
    [](const testing::TestParamInfo<NoWindowCase>& info) { return std::string(info.param.name); });

}  // namespace
