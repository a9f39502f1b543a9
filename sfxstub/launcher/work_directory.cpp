#include "launcher/work_directory.h"

#include <cstdio>
#include <cstring>

#include "common/join_path.h"
#include "launcher/private_security.h"

namespace {
constexpr char kFallbackTemporaryFolder[] = "C:\\TEMP";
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
    CreateDirectoryA(buffer, nullptr);
}

bool MakeWorkDirectory(char* buffer, DWORD size, const char* prefix) {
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
            std::memcpy(buffer, path.c_str(), path.size());
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return false;
    }
    return false;
}
