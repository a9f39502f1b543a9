#include "launcher/system_calls.h"

#include <cstring>

const OptionalCall kOptionalCalls[] = {
    // Windows 8, and 7 / Vista with KB2533623.
    {"kernel32.dll", "SetDefaultDllDirectories"},
    // XP SP1 and Server 2003 onwards.
    {"kernel32.dll", "SetDllDirectoryA"},
    // Windows 2000 onwards.
    {"advapi32.dll", "AddAccessAllowedAceEx"},
    {"advapi32.dll", "SetSecurityDescriptorControl"},
    {"advapi32.dll", "InitiateSystemShutdownExW"},
    {"kernel32.dll", "GetUserDefaultUILanguage"},
    // NT 4.0 onwards.
    {"advapi32.dll", "GetSecurityInfo"},
    // Windows 98 and 2000 onwards.
    {"user32.dll", "AllowSetForegroundWindow"},
    // The NT family only.
    {"advapi32.dll", "InitiateSystemShutdownW"},
    {"advapi32.dll", "GetFileSecurityA"},
    {"advapi32.dll", "GetSecurityDescriptorOwner"},
    {"advapi32.dll", "EqualSid"},
    {"advapi32.dll", "SetSecurityDescriptorSacl"},
    // The NT family's native calls: ntdll.dll is loaded in each of its processes.
    {"ntdll.dll", "NtCreateFile"},
    {"ntdll.dll", "RtlDosPathNameToNtPathName_U"},
    {"ntdll.dll", "RtlFreeUnicodeString"},
    // Vista onwards.
    {"advapi32.dll", "AddMandatoryAce"},
};
const std::size_t kOptionalCallCount = sizeof kOptionalCalls / sizeof kOptionalCalls[0];

FARPROC FindOptionalCall(const char* name) {
    for (std::size_t i = 0; i < kOptionalCallCount; ++i) {
        if (std::strcmp(kOptionalCalls[i].name, name) != 0) continue;
        HMODULE module = GetModuleHandleA(kOptionalCalls[i].module);
        return module ? GetProcAddress(module, name) : nullptr;
    }
    return nullptr;
}
