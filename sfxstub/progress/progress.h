#pragma once
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
// Registers "AniProgressClass"; iconId 0 means no icon.
void RegisterProgressWindowClass(HINSTANCE module, WORD iconId);
// Starts the window thread; the window shows once the thread has made it.
// `title` is not copied: it must outlive the window.
int StartProgressWindow(WORD animationId, const wchar_t* title, int animationMargin, int barMargin, int barWidth,
                        int barHeight);
void StopProgressWindow();
#endif

// Safe to call when no window was ever started: they then do nothing.
void SetProgressTotal(std::uint32_t total);
void AdvanceProgress(std::uint32_t amount);
