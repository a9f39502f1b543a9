// A DLL dropped beside the launcher (a Downloads folder) is not found by name once the default
// search is restricted. Its own executable: the restriction holds for the rest of the process.
#include <gtest/gtest.h>
#include <windows.h>

#include "launcher/dll_search.h"
#include "test_folder.h"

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

// A library loaded by full path may import from a neighbour. The neighbour is taken from beside
// the library only: a copy in the current folder or on PATH, where an unelevated program could
// have put it, is not loaded. Each row runs on a fresh copy of the library; the row that loads
// the neighbour comes last, since a loaded module answers to its name from then on.
TEST(DllSearch, LibraryNeighbourIsTakenFromBesideTheLibraryOnly) {
    struct Case {
        const char* neighbourIn;
        bool loads;
    };
    const Case cases[] = {{"current", false}, {"path", false}, {"lib", true}};
    TestFolder folder("library-search");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.neighbourIn);
        const std::string lib = folder / (std::string("lib-") + c.neighbourIn).c_str();
        const std::string current = folder / (std::string("current-") + c.neighbourIn).c_str();
        const std::string onPath = folder / (std::string("path-") + c.neighbourIn).c_str();
        for (const std::string& directory : {lib, current, onPath}) ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr));
        const std::string library = lib + "\\setiface.dll";
        ASSERT_TRUE(CopyFileA(testfiles::HostPath(SFX_SETIFACE_NEEDING).c_str(), library.c_str(), FALSE));
        const std::string where = std::string(c.neighbourIn) == "lib" ? lib : std::string(c.neighbourIn) == "current" ? current : onPath;
        ASSERT_TRUE(CopyFileA(testfiles::HostPath(SFX_SETIFACE_NEIGHBOUR).c_str(), (where + "\\setiface_neighbour.dll").c_str(), FALSE));

        char oldPath[32768] = {};
        GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
        SetEnvironmentVariableA("PATH", (onPath + ";" + oldPath).c_str());
        char oldCurrent[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, oldCurrent);
        SetCurrentDirectoryA(current.c_str());
        HMODULE loaded = LoadLibraryBesideItself(library.c_str());
        SetCurrentDirectoryA(oldCurrent);
        SetEnvironmentVariableA("PATH", oldPath);

        EXPECT_EQ(loaded != nullptr, c.loads);
        if (loaded) FreeLibrary(loaded);
    }
}
