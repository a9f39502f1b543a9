#pragma once
#include <windows.h>

// The NT family rather than Windows 9x, which keeps names in the ANSI code page, has no access
// control, cannot open a directory, and has only stubs of most wide (Unicode) calls.
inline bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }
