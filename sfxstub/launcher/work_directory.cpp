#include "launcher/work_directory.h"

#include <cstdio>
#include <cstring>

#include <winternl.h>

#include "common/join_path.h"
#include "launcher/commit_queue.h"
#include "launcher/file_helpers.h"
#include "launcher/private_security.h"
#include "launcher/system_calls.h"

namespace {
constexpr char kFallbackTemporaryFolder[] = "C:\\TEMP";

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                              ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using DosPathToNtPathFunction = BOOLEAN(NTAPI*)(PCWSTR, PUNICODE_STRING, PCWSTR*, PVOID);
using FreeUnicodeStringFunction = VOID(NTAPI*)(PUNICODE_STRING);

// Listing access makes the share mode count: without delete sharing the directory cannot be
// renamed or removed while the handle is open, so nobody can put a junction in its place.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A name in use, one whose directory is still being deleted: CreateDirectoryA's
// ERROR_ALREADY_EXISTS and ERROR_ACCESS_DENIED.
constexpr NTSTATUS kNameTakenStatuses[] = {
    static_cast<NTSTATUS>(0xC0000035),  // STATUS_OBJECT_NAME_COLLISION
    static_cast<NTSTATUS>(0xC0000022),  // STATUS_ACCESS_DENIED
    static_cast<NTSTATUS>(0xC0000056),  // STATUS_DELETE_PENDING
};

enum class Made { kHeld, kNameTaken, kFailed };

// Creates the directory and opens it in one call, with the descriptor given at creation: nobody
// can swap another directory in between. The NT path is made from the ANSI one as the ANSI calls
// make it, so that a folder in the ANSI code page's other script (double-byte ones included) is
// the one the rest of the launcher writes to.
Made CreateHeld(const char* path, SECURITY_ATTRIBUTES* security, NtCreateFileFunction create,
                const WorkDirectoryCalls& calls, UniqueHandle& hold) {
    auto toNtPath = FindOptionalCall<DosPathToNtPathFunction>(calls, "RtlDosPathNameToNtPathName_U");
    auto freeString = FindOptionalCall<FreeUnicodeStringFunction>(calls, "RtlFreeUnicodeString");
    wchar_t wide[MAX_PATH];
    UNICODE_STRING name{};
    if (!toNtPath || !freeString || !MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) ||
        !toNtPath(wide, &name, nullptr, nullptr)) {
        return Made::kFailed;
    }
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, nullptr,
                               security ? security->lpSecurityDescriptor : nullptr);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = create(hold.receive(), kHoldAccess, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kHoldSharing,
                                   FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                                   nullptr, 0);
    freeString(&name);
    if (NT_SUCCESS(status)) return Made::kHeld;
    for (NTSTATUS taken : kNameTakenStatuses) {
        if (status == taken) return Made::kNameTaken;
    }
    return Made::kFailed;
}

// Where the one-step creation is missing: creates, then opens and keeps the directory only if it
// still carries what creation gave it, since in between the user could have renamed it and put a
// directory of their own under its name. Windows 9x cannot open a directory at all, and has
// neither junctions nor other users' processes to fear.
Made CreateThenHold(const char* path, PrivateSecurity& security, const WorkDirectoryCalls& calls, UniqueHandle& hold) {
    if (!calls.createDirectory(path, security.attributes())) {
        const DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED ? Made::kNameTaken : Made::kFailed;
    }
    if (!IsNtFamily()) return Made::kHeld;
    *hold.receive() = CreateFileA(path, kHoldAccess | READ_CONTROL, kHoldSharing, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return hold && security.IsOn(hold.get(), calls) ? Made::kHeld : Made::kFailed;
}

// Whether the held directory is a directory and no reparse point (a junction under our name).
bool IsPlainDirectory(const UniqueHandle& hold, const WorkDirectoryCalls& calls) {
    BY_HANDLE_FILE_INFORMATION information;
    return calls.getFileInformationByHandle(hold.get(), &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
}  // namespace

void ChooseTemporaryFolder(char* buffer, DWORD size, const WorkDirectoryCalls& calls) {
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
    if (!IsOwnedByTrustee(buffer, calls)) std::memset(buffer, 0, size);
}

bool MakeWorkDirectory(char* buffer, DWORD size, const char* prefix, UniqueHandle& hold,
                       const WorkDirectoryCalls& calls) {
    ChooseTemporaryFolder(buffer, size, calls);
    std::string path = buffer;
    std::memset(buffer, 0, size);
    if (path.empty() || path[LastCharacterOffset(path)] != '\\') path += '\\';
    path += prefix;
    char unique[16];
    wsprintfA(unique, "a%05lu", static_cast<unsigned long>(GetCurrentThreadId() % 100000));
    path += unique;
    if (path.size() >= size) return false;

    PrivateSecurity security;
    const Status built = security.Build(nullptr, calls);
    if (built != SFX_OK && built != SFX_ERROR_CALL_NOT_IMPLEMENTED) return false;
    auto create = IsNtFamily() ? FindOptionalCall<NtCreateFileFunction>(calls, "NtCreateFile") : nullptr;
    // Creating the directory is the reservation: a name that is taken, even by a directory that
    // appeared a moment ago, moves the letter on instead of being adopted.
    const std::size_t letter = path.size() - 6;
    for (char candidate = 'a'; candidate <= 'z'; ++candidate) {
        path[letter] = candidate;
        const Made made = create ? CreateHeld(path.c_str(), security.attributes(), create, calls, hold)
                                 : CreateThenHold(path.c_str(), security, calls, hold);
        if (made == Made::kNameTaken) continue;
        // What stands under the name now is not ours to remove.
        // Windows 9x holds nothing.
        if (made == Made::kFailed || (hold && !IsPlainDirectory(hold, calls))) {
            hold.reset();
            return false;
        }
        std::memcpy(buffer, path.c_str(), path.size());
        return true;
    }
    return false;
}

void RemoveWorkDirectory(const char* path, UniqueHandle& hold) {
    // A file still being committed is still open, and could be neither deleted nor left behind.
    FinishPendingCommits();
    // Emptied while still held, so the listing is of our directory; once let go, whatever stands
    // under the name is removed as a directory or a link, never followed.
    DeleteDirectoryTree(path, "*.*", false);
    hold.reset();
    RemoveDirectoryA(path);
}
