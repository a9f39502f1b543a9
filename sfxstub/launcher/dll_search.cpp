#include "launcher/dll_search.h"

#include <windows.h>

#include "launcher/system_calls.h"

namespace {
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryFunction = BOOL(WINAPI*)(const char*);
constexpr DWORD kSearchSystem32 = 0x00000800;   // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr DWORD kSearchDllLoadDir = 0x00000100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR

// The search flags came with SetDefaultDllDirectories (Windows 8, and 7 / Vista with KB2533623);
// an older LoadLibraryEx refuses them as an invalid parameter.
bool HasSearchFlags() { return FindOptionalCall("SetDefaultDllDirectories") != nullptr; }
}  // namespace

void RestrictDllSearchToSystem32() {
    // The launcher runs elevated, often from a Downloads folder where a page may have dropped a
    // DLL named like one that a system component loads on demand.
    auto restrict = FindOptionalCall<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
    if (restrict && restrict(kSearchSystem32)) return;
    // XP SP1 to 7 without the update: an empty string at least takes the current directory out of
    // the search. Older systems have neither and keep their search order.
    auto dropCurrent = FindOptionalCall<SetDllDirectoryFunction>("SetDllDirectoryA");
    if (dropCurrent) dropCurrent("");
}

HMODULE LoadLibraryBesideItself(const char* path) {
    // The altered search path still tries the current folder and PATH for what the library
    // imports, where an unelevated program may have left a DLL for the elevated launcher to load.
    DWORD flags = HasSearchFlags() ? kSearchDllLoadDir | kSearchSystem32 : LOAD_WITH_ALTERED_SEARCH_PATH;
    return LoadLibraryExA(path, nullptr, flags);
}
