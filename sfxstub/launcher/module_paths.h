#pragma once

// Where the launcher's own file is: its full path, its folder in short 8.3 form (for
// "%SRCPATH%") and its file name (for the autorun copy). Buffers of the system's path limit.
// `modulePathWide` is the full path as the NT family keeps it, in Unicode; empty on Windows 9x,
// whose native form is the ANSI one.
struct ModulePaths {
    char modulePath[260];
    char sourceFolder[260];
    char ownFileName[260];
    wchar_t modulePathWide[260];
};

void FillModulePaths(ModulePaths& paths);
// The folder and file name of `paths.modulePath`, the folder still in its long form.
void SplitModulePath(ModulePaths& paths);

// Offset of the last backslash of an ANSI path, or -1; a trail byte is never taken for one.
int LastBackslash(const char* path);
