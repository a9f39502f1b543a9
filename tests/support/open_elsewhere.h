#pragma once
// Whether a file is still open somewhere, as the setup program or the installed product's library
// would meet it: another handle on it (the launcher's, say) refuses an open that shares nothing.
#include <windows.h>

#include <string>

inline bool OpenElsewhere(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}
