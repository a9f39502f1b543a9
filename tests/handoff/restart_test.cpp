// RequestRestart walks each Windows family's path through fakes of the calls that would really
// restart the machine; the privilege calls are the real ones, on the test's own process token.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/restart.h"

namespace {

// Runs RequestRestart against a table of Windows versions and checks which shutdown call it ends
// in. The test loads the global fake with a platform, a version and the calls that exist, and
// RequestRestart reads them through kFakeCalls. Each fake shutdown call appends a ShutdownCall to
// the same global, which the test then compares field by field with the row's expected record.
// Because that state is shared, it has to be replaced before every row. A second test leaves the
// fakes aside and compares the real call table with what the system itself returns.
struct ShutdownCall {
    std::string function;
    std::string machine;  // "(none)" for the local machine
    // Stays an empty string, like machine, when ExitWindowsEx is recorded, which differs from the
    // "(none)" that Text gives for a null pointer.
    std::string message;
    DWORD timeout = 0;
    BOOL forceAppsClosed = 0;
    BOOL rebootAfterShutdown = 0;
    DWORD reason = 0;    // ExitWindowsEx: its reason; InitiateSystemShutdownExW: the reason
    UINT flags = 0;      // ExitWindowsEx only
    bool privilegeEnabled = false;
};

// What the fakes see; stdcall functions cannot carry state of their own.
struct FakeSystem {
    // The test fills this struct by position, so the order of the members has to match that
    // initializer.
    DWORD platform = VER_PLATFORM_WIN32_NT;
    DWORD major = 5;
    bool hasShutdownW = true;
    bool hasShutdownExW = true;
    std::vector<std::string> lookups;
    std::vector<ShutdownCall> calls;
} fake;

// PrivilegeCheck reports whether the privilege is switched on, not merely held: a token that holds
// it disabled gives false. A token that cannot be opened gives false too.
bool ShutdownPrivilegeEnabled() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    LUID luid{};
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid);
    PRIVILEGE_SET set{};
    // PRIVILEGE_SET has room for one entry, so a count of 1 needs no larger buffer.
    set.PrivilegeCount = 1;
    set.Privilege[0].Luid = luid;
    BOOL enabled = FALSE;
    PrivilegeCheck(token, &set, &enabled);
    CloseHandle(token);
    return enabled != FALSE;
}

// The fakes' texts are ASCII: the built-in message, since the test program has no string table.
std::string Text(const wchar_t* text) {
    // A null pointer gets a text of its own, so that it cannot be mistaken for an empty string in
    // a comparison.
    if (!text) return "(none)";
    std::string narrow;
    while (*text) narrow += static_cast<char>(*text++);
    return narrow;
}

// Fills in the platform and major version only; the other fields keep what the caller put there.
BOOL WINAPI FakeGetVersionEx(OSVERSIONINFOA* version) {
    version->dwPlatformId = fake.platform;
    version->dwMajorVersion = fake.major;
    return TRUE;
}

BOOL WINAPI FakeExitWindowsEx(UINT flags, DWORD reason) {
    ShutdownCall call;
    call.function = "ExitWindowsEx";
    call.flags = flags;
    call.reason = reason;
    // Sampled inside the call, because the test expects the privilege to be off again once
    // RequestRestart has returned.
    call.privilegeEnabled = ShutdownPrivilegeEnabled();
    fake.calls.push_back(call);
    return TRUE;
}

BOOL WINAPI FakeShutdownW(wchar_t* machine, wchar_t* message, DWORD timeout, BOOL force, BOOL reboot) {
    fake.calls.push_back({"InitiateSystemShutdownW", Text(machine), Text(message), timeout, force, reboot, 0, 0,
                          ShutdownPrivilegeEnabled()});
    return TRUE;
}

BOOL WINAPI FakeShutdownExW(wchar_t* machine, wchar_t* message, DWORD timeout, BOOL force, BOOL reboot,
                            DWORD reason) {
    fake.calls.push_back({"InitiateSystemShutdownExW", Text(machine), Text(message), timeout, force, reboot, reason,
                          0, ShutdownPrivilegeEnabled()});
    return TRUE;
}

FARPROC FakeFindShutdownCall(const char* name) {
    // Recorded before the outcome is known, so a lookup that fails is listed as well.
    fake.lookups.push_back(name);
    std::string wanted = name;
    if (wanted == "InitiateSystemShutdownW" && fake.hasShutdownW)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(FakeShutdownW));
    if (wanted == "InitiateSystemShutdownExW" && fake.hasShutdownExW)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(FakeShutdownExW));
    return nullptr;
}

const RestartSystemCalls kFakeCalls{FakeGetVersionEx, FakeFindShutdownCall, FakeExitWindowsEx};
const char kMessage[] = "dremo! Setup requires Windows to be restarted.";

struct RestartCase {
    const char* name;
    DWORD platform;
    DWORD major;
    bool hasShutdownW;
    bool hasShutdownExW;
    // The exact names in the order they are asked for; an empty list means that no lookup may
    // happen.
    std::vector<std::string> lookups;
    ShutdownCall expected;
};

// Leaves the reason at 0 and the texts empty, so a row using it also fails if a reason or an
// additional flag is passed.
ShutdownCall RebootThroughExitWindowsEx(bool privilegeEnabled) {
    ShutdownCall call;
    call.function = "ExitWindowsEx";
    call.flags = EWX_REBOOT;
    call.privilegeEnabled = privilegeEnabled;
    return call;
}

// The last row offers InitiateSystemShutdownW but expects no lookup of it: with version 5 and the
// Ex call absent, control goes straight to ExitWindowsEx.
const std::vector<RestartCase> kCases = {
    {"Windows 95, 98 and Me", VER_PLATFORM_WIN32_WINDOWS, 4, true, true, {}, RebootThroughExitWindowsEx(false)},
    {"NT 4.0", VER_PLATFORM_WIN32_NT, 4, true, true, {"InitiateSystemShutdownW"},
     {"InitiateSystemShutdownW", "(none)", kMessage, 0, FALSE, TRUE, 0, 0, true}},
    {"2000", VER_PLATFORM_WIN32_NT, 5, true, true, {"InitiateSystemShutdownExW"},
     {"InitiateSystemShutdownExW", "(none)", kMessage, 0, FALSE, TRUE, 0x80040002, 0, true}},
    {"Vista and later", VER_PLATFORM_WIN32_NT, 6, true, true, {"InitiateSystemShutdownExW"},
     {"InitiateSystemShutdownExW", "(none)", kMessage, 0, FALSE, TRUE, 0x80040002, 0, true}},
    {"NT 4.0 lacking InitiateSystemShutdownW", VER_PLATFORM_WIN32_NT, 4, false, true, {"InitiateSystemShutdownW"},
     RebootThroughExitWindowsEx(true)},
    {"2000 lacking InitiateSystemShutdownExW", VER_PLATFORM_WIN32_NT, 5, true, false, {"InitiateSystemShutdownExW"},
     RebootThroughExitWindowsEx(true)},
};

TEST(RequestRestart, TakesEachFamilysPath) {
    ASSERT_FALSE(ShutdownPrivilegeEnabled()) << "the test process must start with the privilege disabled";
    for (const RestartCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A whole new object also empties the lookups and calls left by the previous row.
        fake = FakeSystem{c.platform, c.major, c.hasShutdownW, c.hasShutdownExW, {}, {}};
        RequestRestart(kFakeCalls);
        EXPECT_EQ(fake.lookups, c.lookups);
        // Stops the test here, since the next line reads the first element. Exactly one call also
        // rules out a fallback after a call that succeeded.
        ASSERT_EQ(fake.calls.size(), 1u);
        const ShutdownCall& got = fake.calls[0];
        EXPECT_EQ(got.function, c.expected.function);
        EXPECT_EQ(got.machine, c.expected.machine);
        EXPECT_EQ(got.message, c.expected.message);
        EXPECT_EQ(got.timeout, c.expected.timeout);
        EXPECT_EQ(got.forceAppsClosed, c.expected.forceAppsClosed);
        EXPECT_EQ(got.rebootAfterShutdown, c.expected.rebootAfterShutdown);
        EXPECT_EQ(got.reason, c.expected.reason);
        EXPECT_EQ(got.flags, c.expected.flags);
        EXPECT_EQ(got.privilegeEnabled, c.expected.privilegeEnabled);
        EXPECT_FALSE(ShutdownPrivilegeEnabled()) << "the privilege is disabled again afterwards";
    }
}

TEST(RequestRestart, RealTableReachesTheSystemsOwnCalls) {
    const RestartSystemCalls& real = RealRestartSystemCalls();
    // ExitWindowsEx is never called here: under Wine it ends every process of the prefix.
    EXPECT_NE(real.exitWindowsEx, nullptr);
    OSVERSIONINFOA got{}, expected{};
    // GetVersionExA requires the structure's size to be set before the call.
    got.dwOSVersionInfoSize = expected.dwOSVersionInfoSize = sizeof got;
    ASSERT_TRUE(real.getVersionEx(&got));
    ASSERT_TRUE(GetVersionExA(&expected));
    EXPECT_EQ(got.dwPlatformId, expected.dwPlatformId);
    EXPECT_EQ(got.dwMajorVersion, expected.dwMajorVersion);
    // GetModuleHandleA only finds a library that is already loaded, and takes no reference that
    // would have to be released.
    HMODULE advapi32 = GetModuleHandleA("Advapi32.dll");
    ASSERT_NE(advapi32, nullptr);
    for (const char* name : {"InitiateSystemShutdownW", "InitiateSystemShutdownExW"})
        EXPECT_EQ(real.findShutdownCall(name), GetProcAddress(advapi32, name)) << name;
    // A name that does not exist has to give null, the same answer by which FakeFindShutdownCall
    // reports an absent call.
    EXPECT_EQ(real.findShutdownCall("NoSuchShutdownCall"), nullptr);
}

}  // namespace
