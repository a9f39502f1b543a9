// The launcher with the calls that really restart the machine replaced: under Wine a real
// ExitWindowsEx ends every process of the prefix. The fake appends "restart <flags> <n>" to the
// file named by SFX_RESTART_LOG, n being how many work directories are left in TEMP at that
// moment; everything else is the product's code.
#include <windows.h>

#include <cstdio>

#include "launcher/command_line_tail.h"
#include "launcher/dll_search.h"
#include "launcher/main_flow.h"

namespace {
FARPROC NoShutdownCall(const char*) { return nullptr; }

int CountWorkDirectories() {
    char pattern[MAX_PATH] = {};
    if (GetEnvironmentVariableA("TEMP", pattern, MAX_PATH - 20) == 0) return -1;
    lstrcatA(pattern, "\\_qx_sfx.tm~*");
    int count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do ++count;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

BOOL WINAPI RecordExitWindows(UINT flags, DWORD) {
    char path[MAX_PATH] = {};
    if (GetEnvironmentVariableA("SFX_RESTART_LOG", path, sizeof path) == 0) return TRUE;
    if (std::FILE* log = std::fopen(path, "ab")) {
        std::fprintf(log, "restart %u %d\n", flags, CountWorkDirectories());
        std::fclose(log);
    }
    return TRUE;
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RestrictDllSearchToSystem32();
    static const RestartSystemCalls calls{GetVersionExA, NoShutdownCall, RecordExitWindows};
    return static_cast<int>(RunLauncher(instance, CommandLineTail(GetCommandLineA()), calls));
}
