// The private work directory: where it goes, how it is named, who may open it, and what happens
// when no name is free.
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/win_handles.h"
#include "launcher/private_security.h"
#include "launcher/system_calls.h"
#include "launcher/work_directory.h"
#include "test_folder.h"

namespace {
// Sets the variables for one case and puts the old values back afterwards.
class ScopedEnvironment {
public:
    void Set(const char* name, const char* value) {
        char old[32768];
        const DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
        saved_.push_back({name, n ? std::string(old) : std::string(), n != 0});
        SetEnvironmentVariableA(name, value);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            SetEnvironmentVariableA(it->name.c_str(), it->existed ? it->value.c_str() : nullptr);
        }
    }

private:
    struct Saved {
        std::string name;
        std::string value;
        bool existed;
    };
    std::vector<Saved> saved_;
};

// A work directory made under a temporary folder of its own, as the launcher makes it.
struct MadeWorkDirectory {
    explicit MadeWorkDirectory(const char* name) : temp(name) {
        environment.Set("TEMP", temp.path.c_str());
        made = MakeWorkDirectory(buffer, sizeof buffer, "_qx_sfx.tm~", hold);
    }
    TestFolder temp;
    ScopedEnvironment environment;
    char buffer[MAX_PATH];
    UniqueHandle hold;
    bool made = false;
};

std::string Digits() {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05lu", GetCurrentThreadId() % 100000);
    return digits;
}
}  // namespace

TEST(WorkDirectory, TemporaryFolderChoice) {
    TestFolder temp("wd-temp");
    TestFolder tmp("wd-tmp");
    const std::string fallback = "C:\\TEMP";
    const std::string missing = temp / "missing";
    const std::string trailing = temp.path + "\\";
    struct Case {
        const char* what;
        const char* temp;
        const char* tmp;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"TEMP set", temp.path.c_str(), tmp.path.c_str(), temp.path},
        {"TEMP unset, TMP set", nullptr, tmp.path.c_str(), tmp.path},
        {"TEMP names a missing folder", missing.c_str(), tmp.path.c_str(), fallback},
        {"neither set", nullptr, nullptr, fallback},
        {"TEMP with a trailing backslash", trailing.c_str(), nullptr, trailing},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment;
        environment.Set("TEMP", c.temp);
        environment.Set("TMP", c.tmp);
        char buffer[MAX_PATH];
        ChooseTemporaryFolder(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.folder) << c.what;
    }
}

TEST(WorkDirectory, NamedByThreadAndLetter) {
    TestFolder temp("wd-name");
    for (const char* trailing : {"", "\\"}) {
        ScopedEnvironment environment;
        environment.Set("TEMP", (temp.path + trailing).c_str());
        char buffer[MAX_PATH];
        UniqueHandle hold;
        ASSERT_TRUE(MakeWorkDirectory(buffer, sizeof buffer, "_qx_sfx.tm~", hold));
        EXPECT_EQ(std::string(buffer), temp / ("_qx_sfx.tm~a" + Digits()).c_str()) << "no doubled backslash";
        RemoveWorkDirectory(buffer, hold);
    }
    // Taken names, by a file or a directory, move the letter on.
    ScopedEnvironment environment;
    environment.Set("TEMP", temp.path.c_str());
    WriteText(temp / ("_qx_sfx.tm~a" + Digits()).c_str(), "a file");
    CreateDirectoryA((temp / ("_qx_sfx.tm~b" + Digits()).c_str()).c_str(), nullptr);
    char buffer[MAX_PATH];
    UniqueHandle hold;
    ASSERT_TRUE(MakeWorkDirectory(buffer, sizeof buffer, "_qx_sfx.tm~", hold));
    EXPECT_EQ(std::string(buffer), temp / ("_qx_sfx.tm~c" + Digits()).c_str());
}

// Whoever made a shared folder chose its permissions: only one owned by the user, SYSTEM or the
// Administrators may hold the work directory.
TEST(WorkDirectory, SharedFolderOwners) {
    TestFolder temp("wd-owner");
    EXPECT_TRUE(IsOwnedByTrustee(temp.path.c_str())) << "made by the user";
    struct Case {
        const char* what;
        const char* sid;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"Everyone", "S-1-1-0", false},
        {"Users", "S-1-5-32-545", false},
        {"SYSTEM", "S-1-5-18", true},
        {"Administrators", "S-1-5-32-544", true},
    };
    for (const Case& c : cases) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidA(c.sid, &sid));
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&descriptor, sid, FALSE);
        const BOOL set = SetFileSecurityA(temp.path.c_str(), OWNER_SECURITY_INFORMATION, &descriptor);
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR kept = nullptr;
        GetNamedSecurityInfoA(temp.path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &kept);
        const bool changed = set && owner && EqualSid(owner, sid);
        LocalFree(kept);
        LocalFree(sid);
        // Wine accepts a new owner but keeps reporting the user.
        if (!changed) GTEST_SKIP() << "the owner cannot be changed here";
        EXPECT_EQ(IsOwnedByTrustee(temp.path.c_str()), c.trusted) << c.what;
    }
    EXPECT_FALSE(IsOwnedByTrustee((temp / "missing").c_str()));
}

TEST(WorkDirectory, HeldUntilRemoved) {
    MadeWorkDirectory work("wd-held");
    ASSERT_TRUE(work.made);
    ASSERT_TRUE(work.hold);
    WriteText(std::string(work.buffer) + "\\a.txt", "a");
    const std::string moved = work.temp / "moved";
    EXPECT_FALSE(MoveFileA(work.buffer, moved.c_str())) << "renamed while held, so a junction could take its name";
    EXPECT_FALSE(RemoveDirectoryA(work.buffer));
    RemoveWorkDirectory(work.buffer, work.hold);
    EXPECT_FALSE(work.hold);
    EXPECT_FALSE(FileExists(work.buffer));
}

TEST(WorkDirectory, NoFreeNameOrNoRoomAdoptsNothing) {
    TestFolder temp("wd-full");
    ScopedEnvironment environment;
    environment.Set("TEMP", temp.path.c_str());
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        CreateDirectoryA((temp / ("_qx_sfx.tm~" + std::string(1, letter) + Digits()).c_str()).c_str(), nullptr);
    }
    char buffer[MAX_PATH];
    UniqueHandle hold;
    EXPECT_FALSE(MakeWorkDirectory(buffer, sizeof buffer, "_qx_sfx.tm~", hold));
    EXPECT_EQ(std::string(buffer), "");

    TestFolder roomy("wd-small");
    environment.Set("TEMP", roomy.path.c_str());
    const DWORD tooSmall = static_cast<DWORD>(roomy.path.size() + 1 + 11 + 6);  // no room for the zero byte
    std::vector<char> small(tooSmall + 8, 'x');
    EXPECT_FALSE(MakeWorkDirectory(small.data(), tooSmall, "_qx_sfx.tm~", hold));
    EXPECT_EQ(std::string(small.data()), "");
    EXPECT_EQ(small[tooSmall], 'x') << "nothing written past the buffer";
    EXPECT_TRUE(MakeWorkDirectory(small.data(), tooSmall + 1, "_qx_sfx.tm~", hold));
    RemoveWorkDirectory(small.data(), hold);
}

namespace {
std::string AccountName(PSID sid) {
    char name[256] = {};
    char domain[256] = {};
    DWORD nameLength = sizeof name;
    DWORD domainLength = sizeof domain;
    SID_NAME_USE use;
    LookupAccountSidA(nullptr, sid, name, &nameLength, domain, &domainLength, &use);
    return name;
}

// The accounts a DACL allows, in its order.
std::vector<std::string> AllowedTrustees(const ACL* dacl) {
    std::vector<std::string> trustees;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (GetAce(const_cast<ACL*>(dacl), i, reinterpret_cast<void**>(&ace)) &&
            ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
            trustees.push_back(AccountName(&ace->SidStart));
        }
    }
    return trustees;
}

// The attributes of the Administrators group in `token`; 0 when it has none.
DWORD AdministratorsAttributes(HANDLE token) {
    DWORD needed = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
    std::vector<std::uint8_t> groups(needed, 0);
    PSID administrators = nullptr;
    if (!needed || !GetTokenInformation(token, TokenGroups, groups.data(), needed, &needed) ||
        !ConvertStringSidToSidA("S-1-5-32-544", &administrators)) {
        return 0;
    }
    DWORD attributes = 0;
    const TOKEN_GROUPS* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        if (EqualSid(list->Groups[i].Sid, administrators)) attributes = list->Groups[i].Attributes;
    }
    LocalFree(administrators);
    return attributes;
}
}  // namespace

// Under UAC the user's unelevated programs share the elevated launcher's user SID: an
// administrator's directory grants that SID nothing and carries a High no-write-up label where the
// system has integrity levels. Wine cannot show the label at work, so the descriptor is read here.
TEST(WorkDirectory, PrivateDescriptor) {
    char user[256] = {};
    DWORD userLength = sizeof user;
    GetUserNameA(user, &userLength);
    const bool labels = FindOptionalCall("AddMandatoryAce") != nullptr;
    struct Case {
        bool administrator;
        std::vector<std::string> trustees;
        bool labelled;
    };
    const std::vector<Case> cases = {
        {false, {user, "SYSTEM", "Administrators"}, false},
        {true, {"SYSTEM", "Administrators"}, labels},
    };
    for (const Case& c : cases) {
        PrivateSecurity security;
        ASSERT_EQ(security.BuildFor(c.administrator), 0u);
        ASSERT_NE(security.attributes(), nullptr);
        PSECURITY_DESCRIPTOR descriptor = security.attributes()->lpSecurityDescriptor;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the parent folder";
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        ASSERT_TRUE(present && dacl);
        std::vector<std::string> trustees;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
            EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "passed on to the files inside";
            trustees.push_back(AccountName(&ace->SidStart));
        }
        EXPECT_EQ(trustees, c.trustees) << "administrator " << c.administrator;

        PACL sacl = nullptr;
        present = FALSE;
        ASSERT_TRUE(GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted));
        ASSERT_EQ(present && sacl, c.labelled) << "administrator " << c.administrator;
        if (!c.labelled) continue;
        ASSERT_EQ(sacl->AceCount, 1u);
        SYSTEM_MANDATORY_LABEL_ACE* label = nullptr;
        ASSERT_TRUE(GetAce(sacl, 0, reinterpret_cast<void**>(&label)));
        EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
        EXPECT_EQ(label->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(label->Mask, static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
        PSID high = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidA("S-1-16-12288", &high));
        EXPECT_TRUE(EqualSid(&label->SidStart, high));
        LocalFree(high);
    }
}

// UAC's filtered token, like any restricted one, keeps the Administrators group for deny only. A
// launcher started with it is no administrator: its directory must grant the user, who could not
// use it otherwise.
TEST(WorkDirectory, DenyOnlyAdministratorsGetTheUsersOwnList) {
    UniqueHandle own;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY,
                                 own.receive()));
    if (!(AdministratorsAttributes(own.get()) & SE_GROUP_ENABLED)) {
        GTEST_SKIP() << "this process holds no enabled Administrators group to restrict";
    }
    EXPECT_TRUE(IsAdministratorToken(own.get()));
    PSID administrators = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-32-544", &administrators));
    SID_AND_ATTRIBUTES disabled{administrators, 0};
    UniqueHandle restricted;
    const BOOL made = CreateRestrictedToken(own.get(), 0, 1, &disabled, 0, nullptr, 0, nullptr, restricted.receive());
    const DWORD error = GetLastError();
    LocalFree(administrators);
    ASSERT_TRUE(made) << "CreateRestrictedToken failed: " << error;
    const DWORD attributes = AdministratorsAttributes(restricted.get());
    ASSERT_TRUE(attributes & SE_GROUP_USE_FOR_DENY_ONLY) << "attributes 0x" << std::hex << attributes;
    ASSERT_FALSE(attributes & SE_GROUP_ENABLED);

    EXPECT_FALSE(IsAdministratorToken(restricted.get()));
    char user[256] = {};
    DWORD userLength = sizeof user;
    GetUserNameA(user, &userLength);
    PrivateSecurity security;
    ASSERT_EQ(security.Build(restricted.get()), 0u);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(security.attributes()->lpSecurityDescriptor, &present, &dacl, &defaulted));
    EXPECT_EQ(AllowedTrustees(dacl), (std::vector<std::string>{user, "SYSTEM", "Administrators"}));
}

TEST(WorkDirectory, NoAccessForOthers) {
    MadeWorkDirectory work("wd-acl");
    ASSERT_TRUE(work.made);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(work.buffer, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<std::string> trustees = AllowedTrustees(dacl);
    LocalFree(descriptor);
    RemoveWorkDirectory(work.buffer, work.hold);
    ASSERT_NE(dacl, nullptr);
    for (const char* other : {"Everyone", "Users", "Authenticated Users", "Guests"}) {
        EXPECT_EQ(std::count(trustees.begin(), trustees.end(), other), 0) << other;
    }
}

// What Wine cannot show, fed through the calls the checks read: a folder that another account
// owns, a group kept for deny only, a directory reported as a reparse point, a directory swapped
// between its creation and its opening, a system that keeps the descriptor given at creation.
namespace {
// A self-relative descriptor of `owner` and, when given, `dacl`.
std::vector<std::uint8_t> Descriptor(PSID owner, PACL dacl) {
    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&absolute, owner, FALSE);
    if (dacl) SetSecurityDescriptorDacl(&absolute, TRUE, dacl, FALSE);
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    std::vector<std::uint8_t> relative(size, 0);
    MakeSelfRelativeSD(&absolute, relative.data(), &size);
    return relative;
}

PACL DaclOf(PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    return present ? dacl : nullptr;
}

// Hands `descriptor` out as the security calls do: its size first, then its bytes.
BOOL Answer(const std::vector<std::uint8_t>& descriptor, PSECURITY_DESCRIPTOR buffer, DWORD size, LPDWORD needed) {
    *needed = static_cast<DWORD>(descriptor.size());
    if (size < descriptor.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, descriptor.data(), descriptor.size());
    return TRUE;
}

PSID OwnSid() {
    UniqueHandle token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive());
    static std::uint8_t user[256];
    DWORD needed = 0;
    GetTokenInformation(token.get(), TokenUser, user, sizeof user, &needed);
    return reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
}

std::uint64_t FileId(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    GetFileInformationByHandle(file, &information);
    return (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
}

// The answers the fakes below give; each case sets the ones it feeds.
struct Fed {
    PSID owner = nullptr;                // of every folder GetFileSecurityA is asked about
    DWORD administratorsAttributes = 0;  // of the Administrators group in every token's groups
    PSID tokenOwner = nullptr;           // the owner a token gives what it creates
    NTSTATUS createStatus = 0;           // of every NtCreateFile; 0 for the real one's
    DWORD extraAttributes = 0;           // added to what GetFileInformationByHandle reports
    bool oneStep = true;                 // whether NtCreateFile is found at all
    bool keepsDescriptors = false;       // GetSecurityInfo reads what creation was given
    DWORD directoryError = 0;            // of every CreateDirectoryA, when set
    enum { kNoSwap, kSwap, kSwapCopyingOurList } swap = kNoSwap;  // by the user, just after creation
    int ntCreations = 0;
    int directoryCreations = 0;
    std::vector<std::string> givenTrustees;  // at the last NtCreateFile
    ACCESS_MASK givenAccess = 0;             // and what else it was handed
    ULONG givenSharing = 0, givenDisposition = 0, givenOptions = 0;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> kept;  // by file, where kept
} fed;

BOOL WINAPI FedFileSecurity(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR descriptor, DWORD size, LPDWORD needed) {
    return Answer(Descriptor(fed.owner, nullptr), descriptor, size, needed);
}

DWORD WINAPI FedSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID* owner, PSID* group,
                             PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    const std::uint64_t id = FileId(handle);
    for (const auto& kept : fed.kept) {
        if (kept.first != id) continue;
        *descriptor = LocalAlloc(LMEM_FIXED, kept.second.size());
        std::memcpy(*descriptor, kept.second.data(), kept.second.size());
        BOOL defaulted = FALSE;
        BOOL present = FALSE;
        if (owner) GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
        if (dacl) GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
        return ERROR_SUCCESS;
    }
    return GetSecurityInfo(handle, type, parts, owner, group, dacl, sacl, descriptor);
}

// Keeps what a system that keeps descriptors would report for the directory at `path`.
void Keep(const char* path, PSID owner, PACL dacl) {
    UniqueHandle directory(CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    fed.kept.emplace_back(FileId(directory.get()), Descriptor(owner, dacl));
}

BOOL WINAPI FedTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD size,
                                PDWORD needed) {
    if (kind == TokenOwner && fed.tokenOwner) {
        *needed = sizeof(TOKEN_OWNER) + GetLengthSid(fed.tokenOwner);
        if (size < *needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        TOKEN_OWNER* owner = static_cast<TOKEN_OWNER*>(information);
        owner->Owner = owner + 1;
        CopySid(GetLengthSid(fed.tokenOwner), owner->Owner, fed.tokenOwner);
        return TRUE;
    }
    if (kind != TokenGroups) return GetTokenInformation(token, kind, information, size, needed);
    static std::uint8_t administrators[SECURITY_MAX_SID_SIZE];
    static std::uint8_t users[SECURITY_MAX_SID_SIZE];
    DWORD length = sizeof administrators;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &length);
    length = sizeof users;
    CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &length);
    *needed = sizeof(TOKEN_GROUPS) + sizeof(SID_AND_ATTRIBUTES);
    if (size < *needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    TOKEN_GROUPS* groups = static_cast<TOKEN_GROUPS*>(information);
    groups->GroupCount = 2;
    groups->Groups[0] = {users, SE_GROUP_ENABLED | SE_GROUP_MANDATORY};
    groups->Groups[1] = {administrators, fed.administratorsAttributes};
    return TRUE;
}

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                              ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

NTSTATUS NTAPI FedNtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES object, PIO_STATUS_BLOCK io,
                               PLARGE_INTEGER allocation, ULONG attributes, ULONG sharing, ULONG disposition,
                               ULONG options, PVOID extended, ULONG extendedLength) {
    ++fed.ntCreations;
    fed.givenTrustees = AllowedTrustees(object->SecurityDescriptor ? DaclOf(object->SecurityDescriptor) : nullptr);
    fed.givenAccess = access;
    fed.givenSharing = sharing;
    fed.givenDisposition = disposition;
    fed.givenOptions = options;
    if (fed.createStatus) return fed.createStatus;
    return FindOptionalCall<NtCreateFileFunction>("NtCreateFile")(handle, access, object, io, allocation, attributes,
                                                                  sharing, disposition, options, extended,
                                                                  extendedLength);
}

BOOL WINAPI FedCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
    ++fed.directoryCreations;
    if (fed.directoryError) {
        SetLastError(fed.directoryError);
        return FALSE;
    }
    if (!CreateDirectoryA(path, attributes)) return FALSE;
    PACL ours = attributes ? DaclOf(attributes->lpSecurityDescriptor) : nullptr;
    if (fed.swap == Fed::kNoSwap) {
        if (fed.keepsDescriptors) Keep(path, fed.tokenOwner, ours);
        return TRUE;
    }
    // What the user's own program can do in their temporary folder between two calls: the user
    // owns what it makes, whatever permission list it gives.
    MoveFileA(path, (std::string(path) + ".ours").c_str());
    CreateDirectoryA(path, nullptr);
    if (fed.swap == Fed::kSwapCopyingOurList) Keep(path, OwnSid(), ours);
    return TRUE;
}

BOOL WINAPI FedFileInformation(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    if (!GetFileInformationByHandle(file, information)) return FALSE;
    information->dwFileAttributes |= fed.extraAttributes;
    return TRUE;
}

template <typename Function>
FARPROC AsFound(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

FARPROC FedOptionalCall(const char* name) {
    const std::string call = name;
    if (call == "GetFileSecurityA" && fed.owner) return AsFound(FedFileSecurity);
    if (call == "GetSecurityInfo" && fed.keepsDescriptors) return AsFound(FedSecurityInfo);
    if (call == "NtCreateFile") return fed.oneStep ? AsFound(FedNtCreateFile) : nullptr;
    return FindOptionalCall(name);
}

// The real calls but for the fed answers, reset for each case.
WorkDirectoryCalls Feed(const Fed& answers) {
    fed = answers;
    WorkDirectoryCalls calls = RealWorkDirectoryCalls();
    calls.findOptionalCall = FedOptionalCall;
    calls.createDirectory = FedCreateDirectory;
    calls.getFileInformationByHandle = FedFileInformation;
    calls.getTokenInformation = FedTokenInformation;
    return calls;
}

PSID Sid(const char* text) {
    static std::vector<std::vector<std::uint8_t>> kept;
    PSID sid = nullptr;
    ConvertStringSidToSidA(text, &sid);
    kept.emplace_back(static_cast<std::uint8_t*>(sid), static_cast<std::uint8_t*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return kept.back().data();
}
}  // namespace

TEST(WorkDirectory, SharedFolderOwnersAsReported) {
    struct Case {
        const char* what;
        PSID owner;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"the user", OwnSid(), true},
        {"SYSTEM", Sid("S-1-5-18"), true},
        {"Administrators", Sid("S-1-5-32-544"), true},
        {"Everyone", Sid("S-1-1-0"), false},
        {"Users", Sid("S-1-5-32-545"), false},
        {"another user", Sid("S-1-5-21-1-2-3-1001"), false},
    };
    for (const Case& c : cases) {
        Fed answers;
        answers.owner = c.owner;
        const WorkDirectoryCalls calls = Feed(answers);
        EXPECT_EQ(IsOwnedByTrustee("C:\\TEMP", calls), c.trusted) << c.what;
        // With neither variable set the work directory would go under the shared "C:\TEMP".
        ScopedEnvironment environment;
        environment.Set("TEMP", nullptr);
        environment.Set("TMP", nullptr);
        char buffer[MAX_PATH];
        ChooseTemporaryFolder(buffer, sizeof buffer, calls);
        EXPECT_EQ(std::string(buffer), c.trusted ? "C:\\TEMP" : "") << c.what;
    }
}

TEST(WorkDirectory, AdministratorsGroupAsReported) {
    char user[256] = {};
    DWORD userLength = sizeof user;
    GetUserNameA(user, &userLength);
    const std::vector<std::string> administratorsList = {"SYSTEM", "Administrators"};
    const std::vector<std::string> usersList = {user, "SYSTEM", "Administrators"};
    struct Case {
        const char* what;
        DWORD attributes;
        bool administrator;
    };
    const std::vector<Case> cases = {
        {"enabled", SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_MANDATORY, true},
        {"deny only (a filtered or restricted token)", SE_GROUP_USE_FOR_DENY_ONLY, false},
        {"deny only, still marked mandatory", SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_MANDATORY, false},
        {"disabled", SE_GROUP_ENABLED_BY_DEFAULT, false},
    };
    for (const Case& c : cases) {
        Fed answers;
        answers.administratorsAttributes = c.attributes;
        const WorkDirectoryCalls calls = Feed(answers);
        EXPECT_EQ(IsAdministratorToken(nullptr, calls), c.administrator) << c.what;
        PrivateSecurity security;
        ASSERT_EQ(security.Build(nullptr, calls), 0u) << c.what;
        EXPECT_EQ(AllowedTrustees(DaclOf(security.attributes()->lpSecurityDescriptor)),
                  c.administrator ? administratorsList : usersList)
            << c.what;
    }
}

// On the NT family the directory is made and opened by one NtCreateFile, given our permission
// list: nothing else is asked to create it, and the handle keeps it from being renamed or removed.
TEST(WorkDirectory, MadeAndHeldInOneStep) {
    TestFolder temp("wd-one-step");
    ScopedEnvironment environment;
    environment.Set("TEMP", temp.path.c_str());
    const WorkDirectoryCalls calls = Feed({});
    char buffer[MAX_PATH];
    UniqueHandle hold;
    ASSERT_TRUE(MakeWorkDirectory(buffer, sizeof buffer, "_qx_sfx.tm~", hold, calls));
    EXPECT_EQ(fed.ntCreations, 1);
    EXPECT_EQ(fed.directoryCreations, 0) << "made through CreateDirectoryA, then opened";
    PrivateSecurity security;
    ASSERT_EQ(security.Build(nullptr, calls), 0u);
    const std::vector<std::string> ours = AllowedTrustees(DaclOf(security.attributes()->lpSecurityDescriptor));
    EXPECT_EQ(fed.givenTrustees, ours) << "the permission list given at creation";
    // What Windows itself checks and Wine does not: synchronous I/O needs SYNCHRONIZE access
    // (STATUS_INVALID_PARAMETER without it), and only listing access makes the missing delete
    // sharing hold the directory.
    EXPECT_EQ(fed.givenAccess, static_cast<ACCESS_MASK>(FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE))
        << std::hex << fed.givenAccess;
    EXPECT_EQ(fed.givenSharing, static_cast<ULONG>(FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_EQ(fed.givenDisposition, static_cast<ULONG>(FILE_CREATE)) << "created, never opened";
    EXPECT_EQ(fed.givenOptions,
              static_cast<ULONG>(FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT))
        << std::hex << fed.givenOptions;
    ASSERT_TRUE(hold);
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(hold.get(), &information));
    EXPECT_TRUE(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    for (DWORD access : {static_cast<DWORD>(DELETE), static_cast<DWORD>(GENERIC_READ)}) {
        UniqueHandle other(CreateFileA(buffer, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        EXPECT_EQ(static_cast<bool>(other), access != DELETE) << "access 0x" << std::hex << access;
    }
    EXPECT_FALSE(MoveFileA(buffer, (temp / "moved").c_str()));
    EXPECT_FALSE(RemoveDirectoryA(buffer));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(buffer, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<std::string> kept = AllowedTrustees(dacl);
    LocalFree(descriptor);
    RemoveWorkDirectory(buffer, hold);
    EXPECT_FALSE(FileExists(buffer));
    // Wine makes a directory's list from its Unix permissions instead of keeping the one given
    // (SYSTEM and the Unix owner), so only a system that keeps it can show it kept.
    if (std::count(kept.begin(), kept.end(), "Administrators") != 0) {
        EXPECT_EQ(kept, ours);
    }
}

// A creation that loses the race, or is answered with something that is not a plain directory of
// ours, is never held: it ends in the next name or in a clean failure, and leaves what stands under
// the name alone.
TEST(WorkDirectory, LostCreationsAreNeverHeld) {
    Fed everyNameTaken;
    everyNameTaken.createStatus = static_cast<NTSTATUS>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION
    // What CreateDirectoryA reports as a name taken: a directory still being deleted, or one
    // the user may not open.
    Fed everyNameDeniedOrDeleting[2];
    everyNameDeniedOrDeleting[0].createStatus = static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
    everyNameDeniedOrDeleting[1].createStatus = static_cast<NTSTATUS>(0xC0000056);  // STATUS_DELETE_PENDING
    Fed diskFull;
    diskFull.createStatus = static_cast<NTSTATUS>(0xC000007F);  // STATUS_DISK_FULL
    Fed reparse;
    reparse.extraAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
    // Without NtCreateFile, on a system that keeps descriptors, for an elevated launcher (whose
    // token makes the Administrators the owner) and for an unelevated one.
    Fed elevated;
    elevated.oneStep = false;
    elevated.keepsDescriptors = true;
    elevated.tokenOwner = Sid("S-1-5-32-544");
    elevated.administratorsAttributes = SE_GROUP_ENABLED;
    Fed elevatedSwapped = elevated;
    elevatedSwapped.swap = Fed::kSwap;
    Fed elevatedSwappedWithOurList = elevated;
    elevatedSwappedWithOurList.swap = Fed::kSwapCopyingOurList;
    Fed unelevated = elevated;
    unelevated.tokenOwner = OwnSid();
    unelevated.administratorsAttributes = 0;
    Fed unelevatedSwapped = unelevated;
    unelevatedSwapped.swap = Fed::kSwap;
    // Without NtCreateFile, CreateDirectoryA's answers for a name in use.
    Fed everyNameTakenTwoSteps[2] = {elevated, elevated};
    everyNameTakenTwoSteps[0].directoryError = ERROR_ALREADY_EXISTS;
    everyNameTakenTwoSteps[1].directoryError = ERROR_ACCESS_DENIED;
    Fed diskFullTwoSteps = elevated;
    diskFullTwoSteps.directoryError = ERROR_DISK_FULL;
    Fed reparseTwoSteps = elevated;
    reparseTwoSteps.extraAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* what;
        Fed answers;
        bool made;
        int creations;  // by NtCreateFile or CreateDirectoryA
        bool left;      // the directory under the first name still there
    };
    const std::vector<Case> cases = {
        {"NtCreateFile finds every name taken", everyNameTaken, false, 26, false},
        {"NtCreateFile is denied every name", everyNameDeniedOrDeleting[0], false, 26, false},
        {"NtCreateFile finds every name being deleted", everyNameDeniedOrDeleting[1], false, 26, false},
        {"NtCreateFile fails otherwise", diskFull, false, 1, false},
        {"a held directory reported as a reparse point", reparse, false, 1, true},
        {"without NtCreateFile, elevated", elevated, true, 1, true},
        {"without NtCreateFile, unelevated", unelevated, true, 1, true},
        {"without NtCreateFile, the user's directory swapped in", elevatedSwapped, false, 1, true},
        {"... given our permission list", elevatedSwappedWithOurList, false, 1, true},
        {"... of an unelevated launcher", unelevatedSwapped, false, 1, true},
        {"without NtCreateFile, reported as a reparse point", reparseTwoSteps, false, 1, true},
        {"without NtCreateFile, every name taken", everyNameTakenTwoSteps[0], false, 26, false},
        {"without NtCreateFile, every name denied", everyNameTakenTwoSteps[1], false, 26, false},
        {"without NtCreateFile, a full disk", diskFullTwoSteps, false, 1, false},
    };
    for (const Case& c : cases) {
        TestFolder temp("wd-lost");
        ScopedEnvironment environment;
        environment.Set("TEMP", temp.path.c_str());
        const WorkDirectoryCalls calls = Feed(c.answers);
        char buffer[MAX_PATH];
        UniqueHandle hold;
        EXPECT_EQ(MakeWorkDirectory(buffer, sizeof buffer, "_qx_sfx.tm~", hold, calls), c.made) << c.what;
        EXPECT_EQ(static_cast<bool>(hold), c.made) << c.what;
        EXPECT_EQ(std::string(buffer), c.made ? temp / ("_qx_sfx.tm~a" + Digits()).c_str() : "") << c.what;
        EXPECT_EQ(fed.ntCreations + fed.directoryCreations, c.creations) << c.what;
        EXPECT_EQ(FileExists(temp / ("_qx_sfx.tm~a" + Digits()).c_str()), c.left) << c.what;
        if (c.made) RemoveWorkDirectory(buffer, hold);
    }
}
