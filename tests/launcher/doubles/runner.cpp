// Starts a launcher the way a user or a script would, answers every message box shown meanwhile
// (recording its caption and text first, whatever their script) and writes the launcher's full
// 32-bit exit code, which a Linux shell would see only the low byte of.
//   runner [--set NAME=VALUE]... [--unset NAME]... [--unquoted] <report> <launcher> [tail]
// The report, in UTF-8, holds "exit 0x%08X" and for each box a "caption <caption>" and a
// "box <text>" line, line breaks as "\n".
// The launcher is started by its wide path, as Explorer starts it, so that a folder named outside
// the ANSI code page reaches it whole. Its command line names it in quotes, as Explorer does, or
// with --unquoted bare, as cmd, scheduled tasks and deployment tools do for a path without blanks.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../../support/utf8_text.h"

namespace {
constexpr int kStaticTextId = 0xFFFF;  // the message box's text control

struct Boxes {
    std::set<HWND> answered;
    std::vector<std::string> captions;
    std::vector<std::string> texts;
};

// Every message box, whatever its caption: a launcher branded at pack time names its own product.
// Read through the wide calls, so that a text outside the runner's code page arrives whole.
BOOL CALLBACK AnswerBox(HWND window, LPARAM context) {
    auto& boxes = *reinterpret_cast<Boxes*>(context);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") != 0) return TRUE;
    if (!IsWindowVisible(window) || boxes.answered.count(window)) return TRUE;
    static wchar_t caption[1024], text[32768];
    caption[0] = text[0] = 0;
    GetWindowTextW(window, caption, sizeof caption / sizeof caption[0]);
    GetDlgItemTextW(window, kStaticTextId, text, sizeof text / sizeof text[0]);
    boxes.captions.push_back(Utf8(caption));
    boxes.texts.push_back(Utf8(text));
    boxes.answered.insert(window);
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    bool quoted = true;
    while (arg < argc) {
        if (std::strcmp(argv[arg], "--unquoted") == 0) {
            quoted = false;
            arg += 1;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "--set") == 0) {
            std::string assignment = argv[arg + 1];
            std::size_t equals = assignment.find('=');
            SetEnvironmentVariableA(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str());
            arg += 2;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "--unset") == 0) {
            SetEnvironmentVariableA(argv[arg + 1], nullptr);
            arg += 2;
        } else {
            break;
        }
    }
    if (argc - arg < 2) {
        std::fprintf(stderr, "usage: runner [--set N=V]... [--unset N]... [--unquoted] <report> <launcher> [tail]\n");
        return 2;
    }
    const char* reportPath = argv[arg];
    int wideCount = 0;
    LPWSTR* wideArgv = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (!wideArgv || wideCount != argc) return 2;
    const std::wstring launcher = wideArgv[arg + 1];
    std::wstring commandLine = quoted ? L"\"" + launcher + L"\"" : launcher;
    if (argc - arg > 2) commandLine += std::wstring(L" ") + wideArgv[arg + 2];
    LocalFree(wideArgv);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Wine now and then fails to set up a new process before any of its code runs ("failed to map
    // the shared user data"), which CreateProcess reports as ERROR_INTERNAL_ERROR; the launcher has
    // not started, so starting it again changes nothing of what the test sees.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(launcher.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &started))
            break;
        const DWORD error = GetLastError();
        std::fprintf(stderr, "runner: cannot start %s: %lu\n", argv[arg + 1], error);
        if (error != ERROR_INTERNAL_ERROR || attempt == 3) return 2;
    }
    Boxes boxes;
    while (WaitForSingleObject(started.hProcess, 50) == WAIT_TIMEOUT) EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&boxes));
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);

    std::FILE* report = std::fopen(reportPath, "wb");
    if (!report) return 2;
    std::fprintf(report, "exit 0x%08lX\n", code);
    for (std::size_t i = 0; i < boxes.texts.size(); ++i) {
        std::fprintf(report, "caption %s\n", Escaped(boxes.captions[i]).c_str());
        std::fprintf(report, "box %s\n", Escaped(boxes.texts[i]).c_str());
    }
    std::fclose(report);
    return 0;
}
