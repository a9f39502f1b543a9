// The demo's setup program: reports what the launcher handed it (its command line, the folder it
// was started in and the files unpacked beside it) to the file named by DEMO_REPORT, and ends
// with "finished" (0x20000000).
#include <windows.h>

#include <cstdio>
#include <cstring>

int main() {
    char report[MAX_PATH] = {};
    if (GetEnvironmentVariableA("DEMO_REPORT", report, sizeof report) == 0) return 1;
    std::FILE* out = std::fopen(report, "w");
    if (!out) return 1;
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::fprintf(out, "demo setup started as: %s\n", self);
    std::fprintf(out, "command line:          %s\n", GetCommandLineA());
    *std::strrchr(self, '\\') = '\0';
    std::fprintf(out, "files beside it:\n");
    char pattern[MAX_PATH + 4];
    std::snprintf(pattern, sizeof pattern, "%s\\*", self);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            SYSTEMTIME time;
            FileTimeToSystemTime(&found.ftLastWriteTime, &time);
            std::fprintf(out, "  %-14s %8lu bytes  %04u-%02u-%02u %02u:%02u UTC\n", found.cFileName, found.nFileSizeLow,
                         time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::fclose(out);
    return 0x20000000;
}
