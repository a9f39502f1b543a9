// Stands in for the setup program that an archive carries. Appends to the log named by
// SFX_DOUBLE_LOG what it was given and what it found: its command line, its current directory,
// its own path, whether a launcher's progress window is up, and every file beside it with size
// and last-write time (seconds since 1970), and which of those files some other handle still holds
// open ("open-elsewhere none" when no file is). Then
// it exits with the code of its run's line in the script named by SFX_DOUBLE_SCRIPT, one line
// per run: "<code> [keep]" ("keep" makes its own file read-only, so that the launcher's deletion
// fails and a rerun finds it; without it the attribute is cleared). No script: SETUP_S_DONE.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../support/open_elsewhere.h"

namespace {
constexpr unsigned long kSetupDone = 0x20000000ul;

std::string Environment(const char* name) {
    char value[32768];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::string ReadAll(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

int CountRuns(const std::string& log) {
    int runs = 0;
    for (std::size_t at = 0; (at = log.find("run ", at)) != std::string::npos; at += 4) {
        if (at == 0 || log[at - 1] == '\n') ++runs;
    }
    return runs;
}

unsigned long long UnixTime(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart / 10000000ull - 11644473600ull;
}
}  // namespace

int main() {
    const std::string logPath = Environment("SFX_DOUBLE_LOG");
    const std::string log = ReadAll(logPath);
    const int run = CountRuns(log) + 1;

    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder = self;
    folder.erase(folder.rfind('\\'));
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof current, current);

    std::string report = "run " + std::to_string(run) + "\n";
    report += "cmdline " + std::string(GetCommandLineA()) + "\n";
    report += "cwd " + std::string(current) + "\n";
    report += "self " + std::string(self) + "\n";
    // The launcher closes its progress window before it lets setup run.
    report += std::string("progress-window ") + (FindWindowA("AniProgressClass", nullptr) ? "shown" : "none") + "\n";
    std::vector<std::string> files;
    std::string openElsewhere;
    const std::string ownName = std::string(self).substr(folder.size() + 1);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            char line[600];
            std::snprintf(line, sizeof line, "file %s %lu %llu\n", found.cFileName, found.nFileSizeLow,
                          UnixTime(found.ftLastWriteTime));
            files.push_back(line);
            // Its own file is mapped as its image.
            if (lstrcmpiA(found.cFileName, ownName.c_str()) != 0 && OpenElsewhere(folder + "\\" + found.cFileName)) {
                openElsewhere += std::string(openElsewhere.empty() ? "" : " ") + found.cFileName;
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& line : files) report += line;
    report += "open-elsewhere " + (openElsewhere.empty() ? std::string("none") : openElsewhere) + "\n";

    unsigned long code = kSetupDone;
    bool keep = false;
    const std::string script = ReadAll(Environment("SFX_DOUBLE_SCRIPT"));
    std::size_t at = 0;
    for (int line = 1; line < run && at != std::string::npos; ++line) {
        at = script.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at != std::string::npos && at < script.size()) {
        const std::string line = script.substr(at, script.find('\n', at) - at);
        code = std::strtoul(line.c_str(), nullptr, 0);
        keep = line.find("keep") != std::string::npos;
    }
    SetFileAttributesA(self, keep ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
    char exitLine[40];
    std::snprintf(exitLine, sizeof exitLine, "exit 0x%08lX\n", code);
    report += exitLine;

    if (std::FILE* f = std::fopen(logPath.c_str(), "ab")) {
        std::fwrite(report.data(), 1, report.size(), f);
        std::fclose(f);
    }
    return static_cast<int>(code);
}
