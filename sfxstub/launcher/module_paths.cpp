#include "launcher/module_paths.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "common/characters.h"
#include "launcher/system_calls.h"

int LastBackslash(const char* path) {
    int last = -1;
    for (const char* at = path; *at; at = NextCharacter(at)) {
        if (*at == '\\') last = static_cast<int>(at - path);
    }
    return last;
}

void SplitModulePath(ModulePaths& paths) {
    std::memcpy(paths.sourceFolder, paths.modulePath, sizeof paths.sourceFolder);
    const int cut = LastBackslash(paths.sourceFolder);
    if (cut >= 0) {
        paths.sourceFolder[cut] = '\0';
        std::strncpy(paths.ownFileName, paths.modulePath + cut + 1, sizeof paths.ownFileName - 1);
    }
}

namespace {
constexpr DWORD kPathChars = 260;

// The short form of the wide path's folder in the ANSI code page, where every character of it
// has one there. A folder named outside the code page (a profile or download folder in another
// script) has no ANSI name, but its 8.3 name is plain ASCII on volumes that make short names.
bool ShortAnsiFolder(const wchar_t* widePath, char* folder) {
    wchar_t longFolder[kPathChars];
    std::memcpy(longFolder, widePath, sizeof longFolder);
    wchar_t* cut = std::wcsrchr(longFolder, L'\\');
    if (!cut) return false;
    *cut = L'\0';
    wchar_t shortFolder[kPathChars];
    const DWORD length = GetShortPathNameW(longFolder, shortFolder, kPathChars);
    if (length == 0 || length >= kPathChars) return false;
    char converted[kPathChars];
    BOOL lossy = FALSE;
    if (!WideCharToMultiByte(CP_ACP, 0, shortFolder, -1, converted, kPathChars, nullptr, &lossy) || lossy) {
        return false;
    }
    std::memcpy(folder, converted, kPathChars);
    return true;
}
}  // namespace

void FillModulePaths(ModulePaths& paths) {
    std::memset(&paths, 0, sizeof paths);
    GetModuleFileNameA(nullptr, paths.modulePath, sizeof paths.modulePath);
    paths.modulePath[sizeof paths.modulePath - 1] = '\0';
    SplitModulePath(paths);
    // Only the NT family keeps names in Unicode: Windows 9x has most wide calls as stubs that
    // fail (CreateFileW among them), so its ANSI path is the one to use. A path cut at the limit
    // is no path.
    const DWORD wide = IsNtFamily() ? GetModuleFileNameW(nullptr, paths.modulePathWide, kPathChars) : 0;
    if (wide == 0 || wide >= kPathChars) paths.modulePathWide[0] = L'\0';
    if (paths.modulePathWide[0] && ShortAnsiFolder(paths.modulePathWide, paths.sourceFolder)) return;
    // In place; a folder that has no short form keeps its long one. On a volume without short
    // names a folder named outside the ANSI code page therefore reaches "%SRCPATH%" with the
    // code page's replacement characters in it, as the system's own ANSI calls would give it.
    GetShortPathNameA(paths.sourceFolder, paths.sourceFolder, sizeof paths.sourceFolder);
}
