/*
 * Builds the security descriptor for what the launcher creates, and checks owners and permissions
 * of existing objects. Build asks IsAdministratorToken which kind of token it has; BuildFor then
 * fills acl_, descriptor_ and attributes_, and AddHighLabel adds sacl_ for an administrator. IsOn
 * compares an open object with that same acl_, so it needs a successful build first. These
 * structures hold pointers to one another, so the object must stay in place while attributes() is
 * in use. Calls that some Windows versions lack are looked up at run time.
 */
#include "launcher/private_security.h"

#include <accctrl.h>

#include <cstring>

#include "launcher/system_calls.h"
#include "common/win_handles.h"

namespace {
// S-1-5-18 (SYSTEM) and S-1-5-32-544 (Administrators), in the SID's binary form.
std::uint8_t kLocalSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
// Sub-authorities are stored low byte first: 0x20, 2 is 0x0220, or 544.
std::uint8_t kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
// S-1-16-12288, the High mandatory level.
std::uint8_t kHighIntegritySid[] = {1, 1, 0, 0, 0, 0, 0, 16, 0, 0x30, 0, 0};

// Both appeared with Windows 2000; NT 4.0 gets entries that are not inherited and a descriptor
// that its file systems never merge with the parent's anyway.
using AddAccessAllowedAceExFunction = BOOL(WINAPI*)(PACL, DWORD, DWORD, DWORD, PSID);
using SetSecurityDescriptorControlFunction = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                                           SECURITY_DESCRIPTOR_CONTROL);
// Integrity levels came with Vista.
using AddMandatoryAceFunction = BOOL(WINAPI*)(PACL, DWORD, DWORD, DWORD, PSID);
using SetSecurityDescriptorSaclFunction = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);

// The NT family's; Windows 9x need not export them.
using GetFileSecurityFunction = BOOL(WINAPI*)(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD);
using GetSecurityDescriptorOwnerFunction = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, PSID*, LPBOOL);
using EqualSidFunction = BOOL(WINAPI*)(PSID, PSID);
// NT 4.0 onwards.
using GetSecurityInfoFunction = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                               PSECURITY_DESCRIPTOR*);

// A call that fails without setting an error code would otherwise be reported as 0, which means
// success.
Status LastErrorOr(Status fallback) {
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

// From `given`, or from the process's own token when it is null.
Status ReadToken(TOKEN_INFORMATION_CLASS kind, std::vector<std::uint8_t>& information, HANDLE given = nullptr,
                 const WorkDirectoryCalls& calls = RealWorkDirectoryCalls()) {
    UniqueHandle own;
    if (!given && !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.receive())) {
        const DWORD error = GetLastError();
        // Kept apart from other failures so that a caller can tell a system without access control
        // from a step that went wrong.
        return error == ERROR_CALL_NOT_IMPLEMENTED ? SFX_ERROR_CALL_NOT_IMPLEMENTED : LastErrorOr(SFX_ERROR_INVALID_HANDLE);
    }
    const HANDLE token = given ? given : own.get();
    DWORD needed = 0;
    // This call has no buffer and is expected to fail; it is made for the size it leaves in
    // `needed`. Only a size of 0 counts as an error.
    calls.getTokenInformation(token, kind, nullptr, 0, &needed);
    if (needed == 0) return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    information.assign(needed, 0);
    if (!calls.getTokenInformation(token, kind, information.data(), needed, &needed)) {
        return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    }
    return SFX_OK;
}

Status ReadTokenUser(std::vector<std::uint8_t>& tokenUser) { return ReadToken(TokenUser, tokenUser); }

bool IsSid(PSID sid, const std::uint8_t* expected, std::size_t length) {
    // The length is compared first, so memcmp never reads past the end of a shorter SID.
    return GetLengthSid(sid) == length && std::memcmp(sid, expected, length) == 0;
}
}  // namespace

bool IsAdministratorToken(HANDLE token, const WorkDirectoryCalls& calls) {
    std::vector<std::uint8_t> groups;
    if (ReadToken(TokenGroups, groups, token, calls) != SFX_OK) return false;
    // The SID pointers in the list point into `groups`, which must stay alive and unresized during
    // the loop.
    const TOKEN_GROUPS* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    // A group that is there for deny only (UAC's filtered token, a restricted token) is not held.
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        if ((list->Groups[i].Attributes & SE_GROUP_ENABLED) &&
            IsSid(list->Groups[i].Sid, kAdministratorsSid, sizeof kAdministratorsSid)) {
            return true;
        }
    }
    return false;
}

bool IsOwnedByTrustee(const char* path, const WorkDirectoryCalls& calls) {
    auto getSecurity = FindOptionalCall<GetFileSecurityFunction>(calls, "GetFileSecurityA");
    auto getOwner = FindOptionalCall<GetSecurityDescriptorOwnerFunction>(calls, "GetSecurityDescriptorOwner");
    auto equal = FindOptionalCall<EqualSidFunction>(calls, "EqualSid");
    if (!getSecurity || !getOwner || !equal) return true;
    DWORD needed = 0;
    // The sizing call normally fails but reports a size. With no size, only the two codes for
    // missing support count as "no owner to check"; a missing path or a denied access gives false.
    if (!getSecurity(path, OWNER_SECURITY_INFORMATION, nullptr, 0, &needed) && needed == 0) {
        // Windows 9x and file systems without owners (FAT) keep none to check.
        const DWORD error = GetLastError();
        return error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED;
    }
    std::vector<std::uint8_t> descriptor(needed, 0);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!getSecurity(path, OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed) ||
        !getOwner(descriptor.data(), &owner, &defaulted) || !owner) {
        return false;
    }
    std::vector<std::uint8_t> tokenUser;
    if (ReadTokenUser(tokenUser) != SFX_OK) return false;
    PSID trustees[] = {reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid, kLocalSystemSid, kAdministratorsSid};
    for (PSID trustee : trustees) {
        if (equal(owner, trustee)) return true;
    }
    return false;
}

Status PrivateSecurity::Build(HANDLE token, const WorkDirectoryCalls& calls) {
    // The token decides only whether the administrator form is built; BuildFor takes the user's
    // SID from the process's own token.
    return BuildFor(IsAdministratorToken(token, calls));
}

bool PrivateSecurity::IsOn(HANDLE handle, const WorkDirectoryCalls& calls) const {
    auto getSecurity = FindOptionalCall<GetSecurityInfoFunction>(calls, "GetSecurityInfo");
    auto equal = FindOptionalCall<EqualSidFunction>(calls, "EqualSid");
    LocalMemory descriptor;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    std::vector<std::uint8_t> tokenOwner;
    // Without built_ there may be a half-filled acl_ to compare with. `owner` and `dacl` point
    // into the memory that `descriptor` holds, so it has to outlive the comparison below.
    if (!built_ || !getSecurity || !equal ||
        getSecurity(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                    &dacl, nullptr, descriptor.receive()) != ERROR_SUCCESS ||
        !owner || !dacl || ReadToken(TokenOwner, tokenOwner, nullptr, calls) != SFX_OK) {
        return false;
    }
    // The sizes must agree before memcmp may read acl_.size() bytes of the other list. The
    // comparison is byte for byte, so the same entries in another order or with other inheritance
    // flags do not match.
    return equal(owner, reinterpret_cast<TOKEN_OWNER*>(tokenOwner.data())->Owner) && dacl->AclSize == acl_.size() &&
           std::memcmp(dacl, acl_.data(), acl_.size()) == 0;
}

Status PrivateSecurity::BuildFor(bool administrator) {
    // Cleared first, so that a rebuild that fails leaves attributes() null instead of offering a
    // partly changed descriptor.
    built_ = false;
    const Status read = ReadTokenUser(tokenUser_);
    if (read != SFX_OK) return read;
    std::vector<PSID> sids = {kLocalSystemSid, kAdministratorsSid};
    // The user's entry goes in front, giving the order user, SYSTEM, Administrators. IsOn depends
    // on this order being the same in each build.
    if (!administrator) sids.insert(sids.begin(), reinterpret_cast<TOKEN_USER*>(tokenUser_.data())->User.Sid);

    DWORD aclBytes = sizeof(ACL);
    // SidStart, the last DWORD of ACCESS_ALLOWED_ACE, is already the start of the SID and must not
    // be counted twice. For an administrator the list takes 8 + (12 - 4 + 12) + (12 - 4 + 16) = 52
    // bytes.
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
    // The descriptor stores the address of the list, not a copy, so acl_ must not be resized from
    // here on while the descriptor is in use.
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
        return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    }
    if (administrator) {
        // Has to follow InitializeSecurityDescriptor, which would wipe a label set before it.
        const Status labelled = AddHighLabel();
        if (labelled != SFX_OK) return labelled;
    }
    auto setControl =
        FindOptionalCall<SetSecurityDescriptorControlFunction>("SetSecurityDescriptorControl");
    // Marks the list as protected, so that inheritable entries of the parent folder are not merged
    // into it.
    if (setControl && !setControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    // Set only after every step has succeeded; attributes() and IsOn both rely on it.
    built_ = true;
    return SFX_OK;
}

Status PrivateSecurity::AddHighLabel() {
    auto addMandatory = FindOptionalCall<AddMandatoryAceFunction>("AddMandatoryAce");
    auto setSacl = FindOptionalCall<SetSecurityDescriptorSaclFunction>("SetSecurityDescriptorSacl");
    // A system without integrity levels is no failure: the descriptor then goes without a label
    // and the permission list stands alone.
    if (!addMandatory || !setSacl) return SFX_OK;
    // Counted like the access list, with SidStart taken off once: 8 + 12 - 4 + 12 = 28 bytes.
    const DWORD saclBytes = sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) - sizeof(DWORD) + sizeof kHighIntegritySid;
    sacl_.assign(saclBytes, 0);
    PACL sacl = reinterpret_cast<PACL>(sacl_.data());
    // The label list lives in sacl_ because the descriptor keeps only a pointer to it, as with
    // acl_. If a step fails, BuildFor returns before built_ is set.
    if (!InitializeAcl(sacl, saclBytes, ACL_REVISION) ||
        !addMandatory(sacl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP,
                      kHighIntegritySid) ||
        !setSacl(&descriptor_, TRUE, sacl, FALSE)) {
        return LastErrorOr(SFX_ERROR_INVALID_PARAMETER);
    }
    return SFX_OK;
}
