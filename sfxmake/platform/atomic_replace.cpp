#include "platform/atomic_replace.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include "platform/file_calls.h"
#include "platform/wide_text.h"

bool ReplaceAtomically(const std::string& finished, const std::string& target) {
    if (MoveFileExW(WidePath(finished).c_str(), WidePath(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    SetErrnoFromWindows(GetLastError());
    return false;
}
#else
bool ReplaceAtomically(const std::string& finished, const std::string& target) {
    return std::rename(finished.c_str(), target.c_str()) == 0;
}
#endif
