/* The sample product's setup program. It writes to the file named by SAMPLE_REPORT a line for
 * every file beside it (the launcher's work directory): its name, size, last-write time (seconds
 * since 1970) and FNV-1a hash of its bytes; then it reports a finished setup to the launcher. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#define SETUP_DONE 0x20000000

static unsigned long Fnv1a(const char* path) {
    unsigned long hash = 2166136261ul;
    FILE* file = fopen(path, "rb");
    if (!file) return 0;
    for (int c; (c = fgetc(file)) != EOF;) hash = ((hash ^ (unsigned char)c) * 16777619ul) & 0xFFFFFFFFul;
    fclose(file);
    return hash;
}

int main(void) {
    char report[MAX_PATH], folder[MAX_PATH], pattern[MAX_PATH + 2], path[2 * MAX_PATH];
    DWORD length = GetEnvironmentVariableA("SAMPLE_REPORT", report, sizeof report);
    if (length == 0 || length >= sizeof report) return 2;
    if (!GetModuleFileNameA(NULL, folder, sizeof folder)) return 2;
    *strrchr(folder, '\\') = 0;
    FILE* out = fopen(report, "w");
    if (!out) return 2;
    snprintf(pattern, sizeof pattern, "%s\\*", folder);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            ULARGE_INTEGER time;
            time.LowPart = found.ftLastWriteTime.dwLowDateTime;
            time.HighPart = found.ftLastWriteTime.dwHighDateTime;
            snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName);
            fprintf(out, "file %s %lu %llu %08lx\n", found.cFileName, found.nFileSizeLow,
                    time.QuadPart / 10000000ull - 11644473600ull, Fnv1a(path));
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    fclose(out);
    return SETUP_DONE;
}
