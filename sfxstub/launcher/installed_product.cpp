#include "launcher/installed_product.h"

#include <mbstring.h>

#include <cstring>

#include "common/join_path.h"
#include "common/launcher_texts.h"
#include "launcher/commit_queue.h"
#include "launcher/dll_search.h"
#include "launcher/launcher_text.h"
#include "launcher/message_box.h"
#include "launcher/product_markers.h"
#include "launcher/system_calls.h"
#include "progress/progress.h"

namespace {

const char kProductKey[] = "Software\\Pexin Software\\Dremo\\4.0";
const char* const kMarkerNames[] = {"prod-qx_pro.vpu", "prod-qx_net.vpu", "prod-qx_srv.vpu"};
const char* const kEditionCodes[] = {"qx_pro", "qx_net", "qx_srv"};

using CopySfxFunction = DWORD(WINAPI*)(const char* setupProgramPath, DWORD* setupExitCode);
using RunSfxFunction = DWORD(WINAPI*)(HWND window, HINSTANCE instance, char* commandLine, int showCommand,
                                      DWORD* setupExitCode);
using IsSetupRunningFunction = DWORD(WINAPI*)(DWORD reserved);

// The installed product is a 32-bit program: a 64-bit launcher reads its values from the 32-bit
// view. Only 64-bit Windows knows the flag, and only the 64-bit flavour runs there.
#ifdef _WIN64
constexpr REGSAM kProductKeyAccess = KEY_READ | KEY_WOW64_32KEY;
#else
constexpr REGSAM kProductKeyAccess = KEY_READ;
#endif

class RegistryKey {
public:
    explicit RegistryKey(const char* subKey) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, kProductKeyAccess, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    bool IsOpen() const { return key_ != nullptr; }

    // Reads a value of any type into a zero-filled buffer; a value longer than size - 1 bytes fails.
    // The last byte stays zero, since a string stored without its terminator comes back without one.
    template <std::size_t size>
    bool ReadString(const char* name, char (&buffer)[size]) const {
        std::memset(buffer, 0, size);
        DWORD length = size - 1;
        return RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &length) ==
               ERROR_SUCCESS;
    }

private:
    HKEY key_ = nullptr;
};

class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path) : module_(LoadLibraryBesideItself(path.c_str())) {}
    ~LoadedLibrary() {
        if (module_) FreeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    bool IsLoaded() const { return module_ != nullptr; }
    template <typename Function>
    Function Find(const char* name) const {
        return ExportAs<Function>(GetProcAddress(module_, name));
    }

private:
    HMODULE module_;
};

template <std::size_t count>
bool IsOneOf(const char* text, const char* const (&accepted)[count]) {
    for (const char* candidate : accepted) {
        if (_mbsicmp(reinterpret_cast<const unsigned char*>(text),
                     reinterpret_cast<const unsigned char*>(candidate)) == 0)
            return true;
    }
    return false;
}

// A drive path ("C:\\...") or a UNC path. A relative or empty folder would make the elevated
// launcher load "Setup\\setiface.dll" from its current directory, often the Downloads folder.
bool IsFullPath(const char* path) {
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                 (path[2] == '\\' || path[2] == '/');
    return drive || (path[0] == '\\' && path[1] == '\\');
}

// The installed program folder of an edition that may take the launch over, or empty.
std::string FindInstalledProgramFolder(const char* workDirectory) {
    if (!HasProgramPart(workDirectory)) return {};
    char marker[MAX_PATH + 1] = {};
    if (!FindProductMarker(workDirectory, marker, MAX_PATH) || !IsOneOf(marker, kMarkerNames)) return {};
    RegistryKey key(kProductKey);
    if (!key.IsOpen()) return {};
    char product[100 + 1];
    if (!key.ReadString("Product", product) || !IsOneOf(product, kEditionCodes)) return {};
    char programFolder[MAX_PATH + 1];
    if (!key.ReadString("Dremo4ProgramFolder", programFolder) || !IsFullPath(programFolder)) return {};
    return programFolder;
}

}  // namespace

RunOutcome TryInstalledProductHandOff(HINSTANCE instance, const char* workDirectory, const char* tail,
                                      std::string& setupProgramPath, std::string& setupCommandLine) {
    FinishPendingCommits();
    RunOutcome outcome;
    std::string programFolder = FindInstalledProgramFolder(workDirectory);
    if (programFolder.empty()) return outcome;
    LoadedLibrary library(JoinPath(programFolder, "Setup\\setiface.dll"));
    if (!library.IsLoaded()) return outcome;
    auto copySfx = library.Find<CopySfxFunction>("setifaceCopySfx");
    auto runSfx = library.Find<RunSfxFunction>("setifaceRunSfx");
    auto isSetupRunning = library.Find<IsSetupRunningFunction>("setifaceIsSetupRunning");
    if (!runSfx || !isSetupRunning) return outcome;

    DWORD exitCode = 0;
    if (isSetupRunning(0) != 0) {
        StopProgressWindow();
        WideText text, caption;
        LoadLauncherText(SFX_TEXT_REFUSAL, text);
        LoadLauncherText(SFX_TEXT_REFUSAL_CAPTION, caption);
        ShowMessageBox(text, caption);
        outcome.exitCode = SFX_HANDOFF_REFUSED;
        outcome.finished = true;
        return outcome;
    }
    if (copySfx) {
        // A failed copy is the library's business: setup then runs from the work directory.
        if (copySfx(setupProgramPath.c_str(), &exitCode) == 0) {
            setupProgramPath = JoinPath(programFolder, "Setup\\Sfx\\dremo.setup");
            setupCommandLine += " /spawnfordeleter";
        }
        outcome.exitCode = exitCode;
        return outcome;
    }
    StopProgressWindow();
    // Composed whole: a long work directory or tail must reach the library uncut. The library
    // gets a writable copy, as programs started with a command line do.
    std::string commandLine = std::string("/sfx /sfxstorage \"") + workDirectory + "\" " + (tail ? tail : "");
    outcome.status = runSfx(nullptr, instance, &commandLine[0], SW_SHOW, &exitCode);
    outcome.exitCode = exitCode;
    outcome.finished = true;
    return outcome;
}
