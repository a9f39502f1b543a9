// ProgressBar against a real progress control, with the messages it receives recorded.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "progress/progress_bar.h"

namespace {

// Given both to the control as its child id and to ProgressBar along with the parent, so the two
// must match.
constexpr int kBarId = 1001;

// One message as it reached the control. The style is part of the equality, so a case fails if the
// right message arrives before or after the wrong style change.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool marqueeStyle;  // the style when the message arrived
    bool operator==(const Received& o) const {
        return message == o.message && wParam == o.wParam && lParam == o.lParam && marqueeStyle == o.marqueeStyle;
    }
};

// Used by the test framework to print a mismatch. Hex applies to the message number only: a
// position of 7 on a plain bar prints as {0x402, 7, 0, plain}.
std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << "{0x" << std::hex << r.message << std::dec << ", " << r.wParam << ", " << r.lParam
               << (r.marqueeStyle ? ", marquee}" : ", plain}");
}

// Global, as is controlProc, because a window procedure gets no context argument of its own.
std::vector<Received> received;
WNDPROC controlProc = nullptr;

// Records before forwarding, so the style noted is the one in force on arrival. Every message is
// passed on, recorded or not, so the control keeps a real position and range for the test to query
// afterwards.
LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PBM_SETPOS || message == PBM_SETRANGE32 || message == PBM_SETMARQUEE) {
        bool marquee = (GetWindowLongA(window, GWL_STYLE) & PBS_MARQUEE) != 0;
        received.push_back({message, wParam, lParam, marquee});
    }
    return CallWindowProcA(controlProc, window, message, wParam, lParam);
}

// Owns a window. Destroying the parent also destroys its child control, which therefore needs no
// owner; controlProc must stay valid until then, as the child's last messages still pass through
// Recorder.
class Window {
public:
    explicit Window(HWND window) : window(window) {}
    ~Window() {
        if (window) DestroyWindow(window);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND get() const { return window; }

private:
    HWND window;
};

enum class Op { StartMarquee, StopMarquee, SetRange, SetPosition, Advance };

// StopMarquee ignores value; the cases write 0 there.
struct Step {
    Op op;
    int value;
};

// A case that sets no range expects highAfter to be 100, the control's default upper limit.
struct BarCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Received> expected;
    bool marqueeAfter;
    int positionAfter;
    int highAfter;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BarCase& c, std::ostream* out) { *out << c.name; }

class ProgressBarTest : public testing::TestWithParam<BarCase> {};

TEST_P(ProgressBarTest, SendsWhatItShouldInTheRightDisplay) {
    const BarCase& c = GetParam();
    // Registers the progress control's window class, which must exist before the control is
    // created.
    InitCommonControls();
    Window parent(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 40, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(parent.get(), nullptr);
    HWND control = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, 0, 0, 260, 15, parent.get(),
                                   reinterpret_cast<HMENU>(kBarId), nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    // Replaces the procedure before the bar is built, so anything the bar sends from its
    // constructor on is recorded.
    controlProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recorder)));
    // Drops what an earlier case left in the shared vector.
    received.clear();

    ProgressBar bar(parent.get(), kBarId);
    for (const Step& step : c.steps) {
        switch (step.op) {
        case Op::StartMarquee: bar.StartMarquee(step.value); break;
        case Op::StopMarquee: bar.StopMarquee(); break;
        case Op::SetRange: bar.SetRange(step.value); break;
        case Op::SetPosition: bar.SetPosition(step.value); break;
        case Op::Advance: bar.Advance(step.value); break;
        }
    }
    std::vector<Received> got = received;
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ((GetWindowLongA(control, GWL_STYLE) & PBS_MARQUEE) != 0, c.marqueeAfter);
    EXPECT_EQ(SendMessageA(control, PBM_GETPOS, 0, 0), c.positionAfter);
    // FALSE asks for the upper limit. This query and the one for the position also go through
    // Recorder, which does not record them.
    EXPECT_EQ(SendMessageA(control, PBM_GETRANGE, FALSE, 0), c.highAfter);
}

constexpr UINT kMarquee = PBM_SETMARQUEE;
constexpr UINT kPos = PBM_SETPOS;
constexpr UINT kRange = PBM_SETRANGE32;

// Expected positions are totals, not increments: advancing by 100 and then 200 from 0 sends 100,
// then 300. Setting a range leaves a marquee running, while setting a position or advancing ends
// it first: the style is cleared, then the stop message is sent, then the position. The last case
// reaches 2147483647, the largest signed 32-bit value, from 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBarTest,
    testing::Values(
        BarCase{"MarqueeStartsAfterItsStyle", {{Op::StartMarquee, 100}}, {{kMarquee, 1, 100, true}}, true, 0, 100},
        BarCase{"SecondMarqueeStartChangesNothing",
                {{Op::StartMarquee, 100}, {Op::StartMarquee, 30}},
                {{kMarquee, 1, 100, true}},
                true, 0, 100},
        BarCase{"StopOnDeterminateBarChangesNothing", {{Op::StopMarquee, 0}}, {}, false, 0, 100},
        BarCase{"MarqueeStopsAfterItsStyle",
                {{Op::StartMarquee, 100}, {Op::StopMarquee, 0}},
                {{kMarquee, 1, 100, true}, {kMarquee, 0, 0, false}},
                false, 0, 100},
        BarCase{"PositionEndsTheMarqueeFirst",
                {{Op::StartMarquee, 100}, {Op::SetRange, 50}, {Op::SetPosition, 7}},
                {{kMarquee, 1, 100, true}, {kRange, 0, 50, true}, {kMarquee, 0, 0, false}, {kPos, 7, 0, false}},
                false, 7, 50},
        BarCase{"AdvanceEndsTheMarqueeFirst",
                {{Op::StartMarquee, 100}, {Op::Advance, 5}},
                {{kMarquee, 1, 100, true}, {kMarquee, 0, 0, false}, {kPos, 5, 0, false}},
                false, 5, 100},
        BarCase{"AdvancesAddUpToAFullBar",
                {{Op::SetRange, 300}, {Op::SetPosition, 0}, {Op::Advance, 100}, {Op::Advance, 200}},
                {{kRange, 0, 300, false}, {kPos, 0, 0, false}, {kPos, 100, 0, false}, {kPos, 300, 0, false}},
                false, 300, 300},
        BarCase{"AdvanceAddsToTheLastPosition",
                {{Op::SetPosition, 40}, {Op::Advance, 2}},
                {{kPos, 40, 0, false}, {kPos, 42, 0, false}},
                false, 42, 100},
        BarCase{"LargestSignedTotal",
                {{Op::SetRange, 2147483647}, {Op::SetPosition, 0}, {Op::Advance, 2147483647}},
                {{kRange, 0, 2147483647, false}, {kPos, 0, 0, false}, {kPos, 2147483647, 0, false}},
                false, 2147483647, 2147483647}),
    [](const testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

}  // namespace
