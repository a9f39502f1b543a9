#include "progress/progress_bar.h"

ProgressBar::ProgressBar(HWND parent, int controlId) : control(GetDlgItem(parent, controlId)) {}

void ProgressBar::SetRange(int high) { SendMessageA(control, PBM_SETRANGE32, 0, high); }

void ProgressBar::SetPosition(int n) {
    StopMarquee();
    position = n;
    SendMessageA(control, PBM_SETPOS, position, 0);
}

void ProgressBar::Advance(int n) {
    StopMarquee();
    // Wraps like the control's own 32-bit position instead of overflowing.
    position = static_cast<int>(static_cast<unsigned>(position) + static_cast<unsigned>(n));
    SendMessageA(control, PBM_SETPOS, position, 0);
}

// The style bit goes first in both directions: the control decides how to draw from its style,
// and PBM_SETMARQUEE only starts or stops the marquee's timer.
void ProgressBar::StartMarquee(int intervalMs) {
    LONG style = GetWindowLongA(control, GWL_STYLE);
    if (style & PBS_MARQUEE) return;
    SetWindowLongA(control, GWL_STYLE, style | PBS_MARQUEE);
    SendMessageA(control, PBM_SETMARQUEE, 1, intervalMs);
}

void ProgressBar::StopMarquee() {
    LONG style = GetWindowLongA(control, GWL_STYLE);
    if (!(style & PBS_MARQUEE)) return;
    SetWindowLongA(control, GWL_STYLE, style & ~PBS_MARQUEE);
    SendMessageA(control, PBM_SETMARQUEE, 0, 0);
}
