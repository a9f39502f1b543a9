#include "launcher/private_security.h"

#include "launcher/system_calls.h"
#include "common/win_handles.h"

namespace {
// S-1-5-18 (SYSTEM) and S-1-5-32-544 (Administrators), in the SID's binary form.
std::uint8_t kLocalSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
std::uint8_t kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};

// Both appeared with Windows 2000; NT 4.0 gets entries that are not inherited and a descriptor
// that its file systems never merge with the parent's anyway.
using AddAccessAllowedAceExFunction = BOOL(WINAPI*)(PACL, DWORD, DWORD, DWORD, PSID);
using SetSecurityDescriptorControlFunction = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                                           SECURITY_DESCRIPTOR_CONTROL);

Status LastErrorOr(Status fallback) {
    const DWORD error = GetLastError();
    return error ? error : fallback;
}
}  // namespace

Status PrivateSecurity::Build() {
    built_ = false;
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) {
        const DWORD error = GetLastError();
        return error == ERROR_CALL_NOT_IMPLEMENTED ? SFX_ERROR_CALL_NOT_IMPLEMENTED : LastErrorOr(SFX_ERROR_INVALID_HANDLE);
    }
    DWORD needed = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    if (needed == 0) return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    tokenUser_.assign(needed, 0);
    if (!GetTokenInformation(token.get(), TokenUser, tokenUser_.data(), needed, &needed)) {
        return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    }
    PSID sids[] = {reinterpret_cast<TOKEN_USER*>(tokenUser_.data())->User.Sid, kLocalSystemSid, kAdministratorsSid};

    DWORD aclBytes = sizeof(ACL);
    for (PSID sid : sids) aclBytes += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    acl_.assign(aclBytes, 0);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, aclBytes, ACL_REVISION)) return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    auto addEx = FindOptionalCall<AddAccessAllowedAceExFunction>("AddAccessAllowedAceEx");
    for (PSID sid : sids) {
        const BOOL added = addEx ? addEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid)
                                 : AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid);
        if (!added) return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    }
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
        return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    }
    auto setControl =
        FindOptionalCall<SetSecurityDescriptorControlFunction>("SetSecurityDescriptorControl");
    if (setControl && !setControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    built_ = true;
    return SFX_OK;
}
