/*
 * Deletes and copies files with retries and removes directory trees. The tree walk nests two
 * searches: the outer one finds directories matching the path, the inner one their entries, and it
 * calls itself for a real subdirectory when told to descend. Both searches go through the calls
 * passed in, while deletions go straight to the system.
 */
#include "launcher/file_helpers.h"

#include <windows.h>

#include <string>

#include "common/join_path.h"
#include "launcher/module_paths.h"
#include "common/win_handles.h"

namespace {
constexpr int kAttempts = 10;
constexpr DWORD kPauseMilliseconds = 200;

template <typename Attempt>
void Retry(Attempt attempt) {
    // A file that stays locked holds the caller for about two seconds, 10 times 200 ms, since the
    // pause also follows the last failure.
    for (int i = 0; i < kAttempts; ++i) {
        if (attempt()) return;
        Sleep(kPauseMilliseconds);
    }
}

bool IsDotEntry(const char* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }
}  // namespace

void DeleteFileRetrying(const char* path) {
    Retry([&] { return DeleteFileA(path) != FALSE; });
}

void CopyFileRetrying(const char* source, const char* target) {
    Retry([&] { return CopyFileA(source, target, FALSE) != FALSE; });
}

Status DeleteDirectoryTree(const char* path, const char* pattern, bool descend, const WorkDirectoryCalls& calls) {
    const int cut = LastBackslash(path);
    if (cut < 0) return SFX_OK;
    // The search yields bare names, so the part up to the last backslash is kept to rebuild full
    // paths: "C:\T\ab*" gives "C:\T\".
    const std::string parent(path, static_cast<std::size_t>(cut) + 1);
    Status result = SFX_OK;
    WIN32_FIND_DATAA match;
    FindHandle matches(path, match, calls.findFirstFile);
    for (bool more = static_cast<bool>(matches); more; more = matches.Next(match, calls.findNextFile)) {
        // A match that is a junction or another link is not a directory we made: left alone.
        const bool isLink = (match.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!(match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || isLink || IsDotEntry(match.cFileName)) continue;
        const std::string directory = parent + match.cFileName;
        WIN32_FIND_DATAA entry;
        FindHandle entries(JoinPath(directory, pattern).c_str(), entry, calls.findFirstFile);
        for (bool left = static_cast<bool>(entries); left; left = entries.Next(entry, calls.findNextFile)) {
            if (IsDotEntry(entry.cFileName)) continue;
            const std::string entryPath = JoinPath(directory, entry.cFileName);
            // A junction is removed as a link, never followed into the folder it points at.
            const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool isLink = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (descend && isDirectory && !isLink) {
                // This path carries no wildcard, so the nested call's outer search matches just
                // this one directory.
                const Status nested = DeleteDirectoryTree(entryPath.c_str(), pattern, descend, calls);
                if (nested != SFX_OK) result = nested;
            } else if (descend && isDirectory) {
                RemoveDirectoryA(entryPath.c_str());
            } else {
                DeleteFileRetrying(entryPath.c_str());
            }
        }
        // An entry that could not be deleted shows up here: the directory is not empty, and that
        // error becomes the result.
        if (!RemoveDirectoryA(directory.c_str())) result = GetLastError();
    }
    return result;
}
