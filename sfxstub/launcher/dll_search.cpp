#include "launcher/dll_search.h"

#include <windows.h>

#include "launcher/system_call.h"

namespace {
// Windows 8 onwards, and Windows 7 / Vista with KB2533623; looked up so that older systems
// still start the launcher.
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
}  // namespace

void RestrictDllSearchToSystem32() {
    // The launcher runs elevated, often from a Downloads folder where a page may have dropped a
    // DLL named like one that a system component loads on demand.
    auto restrict = FindSystemCall<SetDefaultDllDirectoriesFunction>("kernel32.dll", "SetDefaultDllDirectories");
    if (restrict) restrict(kSearchSystem32);
}
