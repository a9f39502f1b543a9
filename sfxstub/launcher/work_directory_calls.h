#pragma once
#include <windows.h>

#include "launcher/system_calls.h"

// The system calls whose answers decide whether a directory is ours to work in: how the work
// directory is made and held, what a file's attributes say, who owns a folder, which groups a
// token holds. The default is the real system; tests pass fakes for what Wine cannot show: a
// reparse point, a folder that another account owns, a group kept for deny only, a directory
// swapped while it is made.
struct WorkDirectoryCalls {
    // An optional system call by name (NtCreateFile, GetFileSecurityA, GetKernelObjectSecurity...);
    // null where the system lacks it.
    FARPROC (*findOptionalCall)(const char* name);
    // Makes the directory where the system cannot make and open it in one call.
    BOOL(WINAPI* createDirectory)(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
    BOOL(WINAPI* getFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
    HANDLE(WINAPI* findFirstFile)(LPCSTR pattern, LPWIN32_FIND_DATAA data);
    BOOL(WINAPI* findNextFile)(HANDLE search, LPWIN32_FIND_DATAA data);
    BOOL(WINAPI* getTokenInformation)(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD size,
                                      PDWORD needed);
};

const WorkDirectoryCalls& RealWorkDirectoryCalls();

// An optional call of `calls` as the function type it has.
template <typename Function>
Function FindOptionalCall(const WorkDirectoryCalls& calls, const char* name) {
    return ExportAs<Function>(calls.findOptionalCall(name));
}
