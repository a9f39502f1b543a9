/*
 * Keeps a small table of paths in static storage, ready for a signal handler or console control
 * handler that can come at almost any moment. Ordinary code copies a path into a free slot and
 * then raises the slot's flag. The handler runs the stop callback, deletes the path of each
 * flagged slot and ends the process without returning to the interrupted code.
 */
#include "platform/interruption.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace {
constexpr int kPendingFiles = 2;
std::atomic<void (*)()> g_stop{nullptr};
}  // namespace

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"

namespace {
struct Pending {
    wchar_t path[32768];
    std::atomic<bool> set{false};
};
Pending g_pending[kPendingFiles];

// Runs on a thread of its own. The files were opened shared for deletion, so they go even while
// a writer still holds them.
BOOL WINAPI RemovePendingAndExit(DWORD) {
    if (void (*stop)() = g_stop.load()) stop();
    for (Pending& pending : g_pending) {
        if (pending.set.load()) DeleteFileW(pending.path);
    }
    // The event's code is ignored: SIGINT is 2, so each console event handled here ends the
    // process with 130.
    ExitProcess(128 + SIGINT);
}

bool SamePath(const Pending& pending, const std::string& path) {
    return pending.set.load() && WidePath(path) == pending.path;
}

bool Store(Pending& pending, const std::string& path) {
    const std::wstring wide = WidePath(path);
    // The size leaves out the terminator, so 32767 characters are the most that fit; the copy
    // below takes the terminator along.
    if (wide.size() >= sizeof pending.path / sizeof pending.path[0]) return false;
    std::memcpy(pending.path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    return true;
}

void InstallHandler() {
    static const bool installed = SetConsoleCtrlHandler(RemovePendingAndExit, TRUE);
    (void)installed;
}
}  // namespace
#else
#include <unistd.h>

namespace {
struct Pending {
    char path[4096];
    std::atomic<bool> set{false};
};
Pending g_pending[kPendingFiles];

extern "C" void RemovePendingAndExit(int signal) {
    if (void (*stop)() = g_stop.load()) stop();
    for (Pending& pending : g_pending) {
        if (pending.set.load()) unlink(pending.path);
    }
    // Unlike exit, _exit runs no atexit handlers and flushes no stdio buffers, which would be
    // unsafe inside a signal handler. SIGTERM (15) gives 143.
    _exit(128 + signal);
}

bool SamePath(const Pending& pending, const std::string& path) {
    return pending.set.load() && path == pending.path;
}

bool Store(Pending& pending, const std::string& path) {
    if (path.size() >= sizeof pending.path) return false;
    std::memcpy(pending.path, path.c_str(), path.size() + 1);
    return true;
}

void InstallHandler() {
    static const bool installed = [] {
        std::signal(SIGINT, RemovePendingAndExit);
        std::signal(SIGTERM, RemovePendingAndExit);
        return true;
    }();
    (void)installed;
}
}  // namespace
#endif

void RemoveOnInterrupt(const std::string& path) {
    for (Pending& pending : g_pending) {
        // A path too long for a slot, or one that finds both slots taken, stays unregistered, and
        // the caller is not told.
        if (pending.set.load() || !Store(pending, path)) continue;
        // Raised only after the whole path is copied, so the handler can't read a half-written
        // one.
        pending.set.store(true);
        break;
    }
    InstallHandler();
}

void ForgetOnInterrupt(const std::string& path) {
    for (Pending& pending : g_pending) {
        // Lowering the flag frees the slot; the old text stays until the next Store.
        if (SamePath(pending, path)) pending.set.store(false);
    }
}

void CallOnInterrupt(void (*stop)()) {
    g_stop.store(stop);
    InstallHandler();
}
