#include "progress/progress.h"

// First cut: no window yet. Every call is safe with no window, as the silent modes need.
void RegisterProgressWindowClass(HINSTANCE, WORD) {}

int StartProgressWindow(WORD, const char*, int, int, int, int) { return 0; }

void StopProgressWindow() {}

void SetProgressTotal(std::uint32_t) {}

void AdvanceProgress(std::uint32_t) {}
