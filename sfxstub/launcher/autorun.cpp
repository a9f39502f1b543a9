#include "launcher/autorun.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "launcher/file_helpers.h"
#include "common/join_path.h"
#include "launcher/setup_run.h"

namespace {
constexpr std::size_t kAutorunSwitchLength = 8;
}  // namespace

const char* AutorunArguments(const char* tail) {
    const char* at = tail + (std::strlen(tail) < kAutorunSwitchLength ? std::strlen(tail) : kAutorunSwitchLength);
    while (*at && *at != ' ') ++at;
    return at;
}

bool RunAutorunCopy(const char* modulePath, const char* ownFileName, const char* workDirectory, const char* tail,
                    Status& status) {
    const std::string copyPath = JoinPath(workDirectory, ownFileName);
    // Past the system's path limit a copy may still be written by some file systems, but then it
    // can neither be started nor deleted through the ANSI calls: count it as a failed copy.
    if (copyPath.size() >= MAX_PATH) return false;
    if (!CopyFileA(modulePath, copyPath.c_str(), FALSE)) {
        DeleteFileA(copyPath.c_str());
        return false;
    }
    status = RunProcessAndWait(copyPath.c_str(), AutorunArguments(tail), nullptr);
    // The copy takes over a read-only attribute from a CD, which would keep it from being deleted.
    SetFileAttributesA(copyPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteDirectoryTree(workDirectory, "*.*", false);
    return true;
}
