#pragma once
#include <windows.h>

// A call looked up by name in an already loaded system DLL, typed; null where the system lacks
// it. The launcher still starts on systems older than the calls it would like to use.
template <typename Function>
Function FindSystemCall(const char* module, const char* name) {
    HMODULE loaded = GetModuleHandleA(module);
    FARPROC found = loaded ? GetProcAddress(loaded, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}
