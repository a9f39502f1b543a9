#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/status.h"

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
    Status Build(HANDLE token = nullptr);
    // As Build for a token that has the Administrators group enabled (an elevated one, or an
    // administrator's without UAC), or for one that has not.
    Status BuildFor(bool administrator);
    SECURITY_ATTRIBUTES* attributes() { return built_ ? &attributes_ : nullptr; }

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
bool IsOwnedByTrustee(const char* path);

// Whether `token`, or the process's own token when it is null, has the Administrators group enabled.
bool IsAdministratorToken(HANDLE token = nullptr);
