#pragma once
#include <windows.h>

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
