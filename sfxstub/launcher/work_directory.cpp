#include "launcher/work_directory.h"

#include <cstdio>
#include <cstring>

#include "common/join_path.h"
#include "launcher/file_helpers.h"
#include "launcher/private_security.h"
#include "launcher/system_calls.h"

namespace {
constexpr char kFallbackTemporaryFolder[] = "C:\\TEMP";

// Opens the directory just created at `path` and keeps it only if it is still a directory and no
// reparse point: between the creation and the open the user could have renamed it and left a
// junction under its name. Listing access makes the share mode count; without delete sharing the
// directory cannot be renamed or removed while the handle is open. Windows 9x cannot open a
// directory at all, and has neither junctions nor other users' processes to fear.
bool HoldDirectory(const char* path, UniqueHandle& hold) {
    if (!IsNtFamily()) return true;
    *hold.receive() = CreateFileA(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr);
    BY_HANDLE_FILE_INFORMATION information;
    if (hold && GetFileInformationByHandle(hold.get(), &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return true;
    }
    hold.reset();
    return false;
}
}  // namespace

void ChooseTemporaryFolder(char* buffer, DWORD size) {
    std::memset(buffer, 0, size);
    if (GetEnvironmentVariableA("TEMP", buffer, size) == 0 && GetEnvironmentVariableA("TMP", buffer, size) == 0) {
        std::strncpy(buffer, kFallbackTemporaryFolder, size - 1);
    }
    // A variable too long for the buffer leaves it empty, which the query below refuses.
    if (GetFileAttributesA(buffer) == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_ACCESS_DENIED) {
        std::memset(buffer, 0, size);
        std::strncpy(buffer, kFallbackTemporaryFolder, size - 1);
    }
    if (CreateDirectoryA(buffer, nullptr) || std::strcmp(buffer, kFallbackTemporaryFolder) != 0) return;
    // "C:\TEMP" is shared by every user of the machine: one that another user made is theirs to
    // plant files in or swap, so the work directory does not go there.
    if (!IsOwnedByTrustee(buffer)) std::memset(buffer, 0, size);
}

bool MakeWorkDirectory(char* buffer, DWORD size, const char* prefix, UniqueHandle& hold) {
    ChooseTemporaryFolder(buffer, size);
    std::string path = buffer;
    std::memset(buffer, 0, size);
    if (path.empty() || path[LastCharacterOffset(path)] != '\\') path += '\\';
    path += prefix;
    char unique[16];
    wsprintfA(unique, "a%05lu", static_cast<unsigned long>(GetCurrentThreadId() % 100000));
    path += unique;
    if (path.size() >= size) return false;

    PrivateSecurity security;
    const Status built = security.Build();
    if (built != SFX_OK && built != SFX_ERROR_CALL_NOT_IMPLEMENTED) return false;
    // Creating the directory is the reservation: a name that is taken, even by a directory that
    // appeared a moment ago, moves the letter on instead of being adopted.
    const std::size_t letter = path.size() - 6;
    for (char candidate = 'a'; candidate <= 'z'; ++candidate) {
        path[letter] = candidate;
        if (CreateDirectoryA(path.c_str(), security.attributes())) {
            // What stands under the name now is not ours to remove.
            if (!HoldDirectory(path.c_str(), hold)) return false;
            std::memcpy(buffer, path.c_str(), path.size());
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return false;
    }
    return false;
}

void RemoveWorkDirectory(const char* path, UniqueHandle& hold) {
    // Emptied while still held, so the listing is of our directory; once let go, whatever stands
    // under the name is removed as a directory or a link, never followed.
    DeleteDirectoryTree(path, "*.*", false);
    hold.reset();
    RemoveDirectoryA(path);
}
