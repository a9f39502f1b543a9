#pragma once
#include <windows.h>

// The calls that decide the restart's path and the ones that really restart the machine. The
// default is the real system; tests pass fakes, since ExitWindowsEx under Wine ends every process
// of the prefix.
struct RestartSystemCalls {
    BOOL(WINAPI* getVersionEx)(OSVERSIONINFOA* version);
    // Looks a shutdown call up by name among the optional system calls; null where the system
    // lacks it.
    FARPROC (*findShutdownCall)(const char* name);
    BOOL(WINAPI* exitWindowsEx)(UINT flags, DWORD reason);
};

// The wide forms: the message may be in any script, and only the NT family, which has them all,
// takes this path.
using InitiateSystemShutdownWFunction = BOOL(WINAPI*)(wchar_t* machine, wchar_t* message, DWORD timeout,
                                                      BOOL forceAppsClosed, BOOL rebootAfterShutdown);
using InitiateSystemShutdownExWFunction = BOOL(WINAPI*)(wchar_t* machine, wchar_t* message, DWORD timeout,
                                                        BOOL forceAppsClosed, BOOL rebootAfterShutdown,
                                                        DWORD reason);

const RestartSystemCalls& RealRestartSystemCalls();

// Asks Windows to restart and returns at once; every outcome is silent. Called last, after the
// work directory is gone.
void RequestRestart(const RestartSystemCalls& calls = RealRestartSystemCalls());
