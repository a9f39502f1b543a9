#include "platform/atomic_replace.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include "platform/file_calls.h"
#include "platform/wide_text.h"

namespace {
// Windows refuses to replace a file that another process holds open at that moment (another run
// replacing the same output, or looking at it), with ERROR_ACCESS_DENIED or a sharing violation.
// Such a holder lets go within milliseconds, so the replace is tried again for about a second.
constexpr int kReplaceTries = 20;
constexpr DWORD kReplacePauseMilliseconds = 50;
}  // namespace

bool ReplaceAtomically(const std::string& finished, const std::string& target) {
    for (int tries = 1;; ++tries) {
        if (MoveFileExW(WidePath(finished).c_str(), WidePath(target).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || tries == kReplaceTries) {
            SetErrnoFromWindows(error);
            return false;
        }
        Sleep(kReplacePauseMilliseconds);
    }
}
#else
bool ReplaceAtomically(const std::string& finished, const std::string& target) {
    return std::rename(finished.c_str(), target.c_str()) == 0;
}
#endif
