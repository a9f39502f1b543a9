#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/status.h"
#include "launcher/work_directory_calls.h"

// A security descriptor that gives full control to SYSTEM and the Administrators group alone,
// passes those entries on to everything created below, and takes nothing from the parent folder.
// The launcher runs elevated and may work under the shared "C:\TEMP", where another user must not
// read, replace or plant files; under UAC the user's own unelevated programs share the elevated
// launcher's user SID, so that SID gets no entry and, where the system has integrity levels, a
// High label keeps lower levels from writing. An unelevated run also grants the current user,
// who could not use the directory otherwise.
class PrivateSecurity {
public:
    // 0; SFX_ERROR_CALL_NOT_IMPLEMENTED where the system has no access control (Windows 9x), in
    // which case attributes() is null; or the Win32 code of the step that failed. For `token`, or
    // for the process's own token when it is null.
    Status Build(HANDLE token = nullptr, const WorkDirectoryCalls& calls = RealWorkDirectoryCalls());
    // As Build for a token that has the Administrators group enabled (an elevated one, or an
    // administrator's without UAC), or for one that has not.
    Status BuildFor(bool administrator);
    SECURITY_ATTRIBUTES* attributes() { return built_ ? &attributes_ : nullptr; }
    // Whether the object open as `handle` (with READ_CONTROL) has exactly this permission list and
    // the owner that the process's token gives what it creates. A directory that the user put in
    // place of ours fails one or the other: the user can copy the list, but cannot make the
    // Administrators group the owner of what an elevated launcher holds.
    bool IsOn(HANDLE handle, const WorkDirectoryCalls& calls = RealWorkDirectoryCalls()) const;

private:
    Status AddHighLabel();

    std::vector<std::uint8_t> tokenUser_;
    std::vector<std::uint8_t> sacl_;
    std::vector<std::uint8_t> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool built_ = false;
};

// Whether the folder's owner is the current user, SYSTEM or the Administrators group; true where
// the system keeps no owners (Windows 9x, FAT).
bool IsOwnedByTrustee(const char* path, const WorkDirectoryCalls& calls = RealWorkDirectoryCalls());

// Whether `token`, or the process's own token when it is null, has the Administrators group enabled.
bool IsAdministratorToken(HANDLE token = nullptr, const WorkDirectoryCalls& calls = RealWorkDirectoryCalls());
