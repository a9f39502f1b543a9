#pragma once
#include <windows.h>

#include <commctrl.h>

// Older SDK headers lack the marquee pieces of common controls 6.
#ifndef PBS_MARQUEE
#define PBS_MARQUEE 0x08
#endif
#ifndef PBM_SETMARQUEE
#define PBM_SETMARQUEE (WM_USER + 10)
#endif

// Drives a "msctls_progress32" child control: marquee while the amount of work is unknown, then a
// determinate bar. The control keeps the range; the object keeps the position.
class ProgressBar {
public:
    ProgressBar(HWND parent, int controlId);
    virtual ~ProgressBar() = default;
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void SetRange(int high);
    void SetPosition(int n);
    void Advance(int n);
    void StartMarquee(int intervalMs);
    void StopMarquee();

private:
    HWND control;
    int position = 0;
};
