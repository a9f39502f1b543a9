// A DLL dropped beside the launcher (a Downloads folder) is not found by name once the default
// search is restricted. Its own executable: the restriction holds for the rest of the process.
#include <gtest/gtest.h>
#include <windows.h>

#include "launcher/dll_search.h"

TEST(DllSearch, PlantedDllBesideTheProgramIsNotLoaded) {
    HMODULE before = LoadLibraryA("planted_probe.dll");
    ASSERT_NE(before, nullptr) << "the probe must be found in the program's folder while nothing is restricted";
    FreeLibrary(before);
    RestrictDllSearchToSystem32();
    HMODULE after = LoadLibraryA("planted_probe.dll");
    EXPECT_EQ(after, nullptr);
    if (after) FreeLibrary(after);
    HMODULE system = LoadLibraryA("version.dll");
    EXPECT_NE(system, nullptr) << "System32 is still searched";
    if (system) FreeLibrary(system);
}
