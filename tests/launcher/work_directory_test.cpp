// The private work directory: where it goes, how it is named, who may open it, and what happens
// when no name is free.
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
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
