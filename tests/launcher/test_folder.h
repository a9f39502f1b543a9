/*
 * Gives the launcher's tests their file handling: a temporary folder whose paths join with
 * backslashes, and small helpers that go straight to the Windows file calls. Text passes through
 * byte for byte, so a newline stays one character.
 */
#pragma once
// The shared temporary folder with the backslash joins the launcher's tests write; and the Windows
// form of a path that the build handed over in Unix form.
#include <windows.h>

#include <string>

#include "../support/test_files.h"

class TestFolder : public testfiles::TempDir {
public:
    // The base is built before the member, so Path() can already be asked here.
    explicit TestFolder(const char* name) : TempDir(name), path(Path()) {}
    std::string operator/(const char* name) const { return path + "\\" + name; }
    const std::string path;
};

// Expects an absolute path, since Wine maps Z: to the Unix root: "/tmp/a.exe" becomes
// "Z:\tmp\a.exe".
inline std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// True for a directory as well.
inline bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline void WriteText(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// A file that cannot be opened reads as empty, so the log of a program that never ran counts no
// runs.
inline std::string ReadText(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
}
