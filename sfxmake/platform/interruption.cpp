#include "platform/interruption.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"

namespace {
wchar_t g_pending[32768];
std::atomic<bool> g_havePending{false};

// Runs on a thread of its own. The file was opened shared for deletion, so it goes even while a
// writer still holds it.
BOOL WINAPI RemovePendingAndExit(DWORD) {
    if (g_havePending.load()) DeleteFileW(g_pending);
    ExitProcess(128 + SIGINT);
}
}  // namespace

void RemoveOnInterrupt(const std::string& path) {
    const std::wstring wide = WidePath(path);
    if (wide.size() >= sizeof g_pending / sizeof g_pending[0]) return;
    std::memcpy(g_pending, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    g_havePending.store(true);
    static const bool installed = SetConsoleCtrlHandler(RemovePendingAndExit, TRUE);
    (void)installed;
}
#else
#include <unistd.h>

namespace {
char g_pending[4096];
std::atomic<bool> g_havePending{false};

extern "C" void RemovePendingAndExit(int signal) {
    if (g_havePending.load()) unlink(g_pending);
    _exit(128 + signal);
}
}  // namespace

void RemoveOnInterrupt(const std::string& path) {
    if (path.size() >= sizeof g_pending) return;
    std::memcpy(g_pending, path.c_str(), path.size() + 1);
    g_havePending.store(true);
    static const bool installed = [] {
        std::signal(SIGINT, RemovePendingAndExit);
        std::signal(SIGTERM, RemovePendingAndExit);
        return true;
    }();
    (void)installed;
}
#endif

void ForgetOnInterrupt() { g_havePending.store(false); }
