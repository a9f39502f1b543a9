// A stand-in for the installed product's setup interface library. It lies in <folder>\Setup as
// setiface.dll, reads its behaviour from setiface-double.txt beside it and appends every call it
// receives, with its arguments, to setiface-calls.txt there. Loaded while a file in a launcher's
// work directory is still open, it records that too, which no scenario expects.
//
// setiface-double.txt holds key=value lines, each optional:
//   running=N    what setifaceIsSetupRunning returns (default 0)
//   copy=N       what setifaceCopySfx returns (default 0); on 0 it copies the setup program
//                to <folder>\Setup\Sfx\dremo.setup
//   run=N        what setifaceRunSfx returns (default 0)
//   exitcode=N   the setup exit code setifaceRunSfx writes (default 0x20000000)
//   waitprogress=1  setifaceIsSetupRunning first waits until the launcher's progress window exists,
//                so that a test can tell that the window was there and was closed afterwards
//   title=1      setifaceIsSetupRunning also records the progress window's title, in UTF-8
// Numbers are read by strtoul with base 0, so 0x20000000 works.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/open_elsewhere.h"
#include "../support/utf8_text.h"

namespace {

std::string OwnFolder() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&OwnFolder), &self);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(self, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.rfind('\\'));
}

DWORD Setting(const char* key, DWORD fallback) {
    std::string path = OwnFolder() + "\\setiface-double.txt";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return fallback;
    DWORD value = fallback;
    char line[256];
    std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == '=')
            value = std::strtoul(line + keyLength + 1, nullptr, 0);
    }
    std::fclose(file);
    return value;
}

void Record(const std::string& line) {
    std::string path = OwnFolder() + "\\setiface-calls.txt";
    if (FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string Number(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
    return text;
}

// The window of the launcher's progress display in this process, or null.
HWND FindProgressWindow() {
    struct Search {
        static BOOL CALLBACK Visit(HWND window, LPARAM found) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            char className[64] = {};
            GetClassNameA(window, className, sizeof className);
            if (process != GetCurrentProcessId() || std::strcmp(className, "AniProgressClass") != 0) return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        }
    };
    HWND found = nullptr;
    EnumWindows(Search::Visit, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool ProgressWindowOpen() { return FindProgressWindow() != nullptr; }

// The title as the system keeps it, in Unicode: GetWindowText would ask the window itself, an ANSI
// one, which answers in its code page.
std::string ProgressTitle() {
    wchar_t title[512] = {};
    if (HWND window = FindProgressWindow()) InternalGetWindowText(window, title, 512);
    return Utf8(title);
}

std::string ProgressState() { return ProgressWindowOpen() ? " progress=open" : " progress=none"; }

// Watches the calling thread for the next message box it makes, and records whether the progress
// window still exists at that moment. The hook removes itself there, before the launcher can free
// this library.
HHOOK boxHook = nullptr;

LRESULT CALLBACK WatchForBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        bool dialog = IS_INTRESOURCE(create->lpszClass) ? LOWORD(reinterpret_cast<ULONG_PTR>(create->lpszClass)) == 32770
                                                        : std::strcmp(create->lpszClass, "#32770") == 0;
        if (dialog) {
            Record("box" + ProgressState());
            HHOOK hook = boxHook;
            boxHook = nullptr;
            UnhookWindowsHookEx(hook);
            return 0;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The files in the launchers' work directories under TEMP that another handle still holds open:
// the launcher is to have committed and closed every file it wrote before it loads this library.
std::string FilesOpenElsewhere() {
    char temp[MAX_PATH] = {};
    if (GetEnvironmentVariableA("TEMP", temp, MAX_PATH - 20) == 0) return "";
    std::string names;
    WIN32_FIND_DATAA directory;
    HANDLE directories = FindFirstFileA((std::string(temp) + "\\_qx_sfx.tm~*").c_str(), &directory);
    if (directories == INVALID_HANDLE_VALUE) return "";
    do {
        const std::string folder = std::string(temp) + "\\" + directory.cFileName;
        WIN32_FIND_DATAA found;
        HANDLE files = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (files == INVALID_HANDLE_VALUE) continue;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (OpenElsewhere(folder + "\\" + found.cFileName)) names += std::string(" ") + found.cFileName;
        } while (FindNextFileA(files, &found));
        FindClose(files);
    } while (FindNextFileA(directories, &directory));
    FindClose(directories);
    return names;
}

// The path between the first pair of double quotes in the command line: the work directory.
bool QuotedFolderExists(const char* commandLine) {
    const char* open = std::strchr(commandLine, '"');
    const char* close = open ? std::strchr(open + 1, '"') : nullptr;
    if (!close) return false;
    DWORD attributes = GetFileAttributesA(std::string(open + 1, close).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

#ifdef SETIFACE_NEEDS_NEIGHBOUR
extern "C" __declspec(dllimport) int setifaceNeighbour();
#endif

// Loading and freeing are recorded too; a library freed before the run loop still finds the setup
// program that setifaceCopySfx placed for it.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
#ifdef SETIFACE_NEEDS_NEIGHBOUR
        // Only here to keep the import: this build does not load without its neighbour.
        setifaceNeighbour();
#endif
        const std::string openElsewhere = FilesOpenElsewhere();
        Record(openElsewhere.empty() ? "loaded" : "loaded while open:" + openElsewhere);
    }
    if (reason == DLL_PROCESS_DETACH && reserved) Record("still loaded at exit");
    if (reason == DLL_PROCESS_DETACH && !reserved) {
        DWORD placed = GetFileAttributesA((OwnFolder() + "\\Sfx\\dremo.setup").c_str());
        Record(placed == INVALID_FILE_ATTRIBUTES ? "freed" : "freed sfx=present");
    }
    return TRUE;
}

extern "C" {

DWORD WINAPI setifaceIsSetupRunning(DWORD reserved) {
    if (Setting("waitprogress", 0) != 0) {
        while (!ProgressWindowOpen()) Sleep(10);
    }
    Record("setifaceIsSetupRunning " + Number(reserved) + ProgressState() +
           (Setting("title", 0) != 0 ? " title=" + ProgressTitle() : ""));
    DWORD running = Setting("running", 0);
    if (running != 0) boxHook = SetWindowsHookExA(WH_CBT, WatchForBox, nullptr, GetCurrentThreadId());
    return running;
}

DWORD WINAPI setifaceCopySfx(const char* setupProgramPath, DWORD* setupExitCode) {
    Record(std::string("setifaceCopySfx ") + setupProgramPath + (setupExitCode ? " exitcode=given" : " exitcode=null"));
    DWORD result = Setting("copy", 0);
    if (result != 0) return result;
    std::string target = OwnFolder() + "\\Sfx";
    CreateDirectoryA(target.c_str(), nullptr);
    target += "\\dremo.setup";
    return CopyFileA(setupProgramPath, target.c_str(), FALSE) ? 0 : GetLastError();
}

DWORD WINAPI setifaceRunSfx(HWND window, HINSTANCE instance, char* commandLine, int showCommand,
                                                  DWORD* setupExitCode) {
    Record(std::string("setifaceRunSfx window=") + (window ? "given" : "0") +
           " instance=" + (instance == GetModuleHandleA(nullptr) ? "launcher" : "other") +
           " show=" + Number(static_cast<DWORD>(showCommand)) +
           " storage=" + (QuotedFolderExists(commandLine) ? "exists" : "missing") +
           ProgressState() + " commandLine=" + commandLine);
    if (setupExitCode) *setupExitCode = Setting("exitcode", 0x20000000);
    return Setting("run", 0);
}

}  // extern "C"
