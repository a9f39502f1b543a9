#pragma once
#include <windows.h>

// Restricts the default search for DLLs loaded later to System32, where the system can.
void RestrictDllSearchToSystem32();

// Loads a library by its full path. Where the system can, the libraries it needs in turn are looked
// up beside it and in System32 only, never on PATH or in the current folder.
HMODULE LoadLibraryBesideItself(const char* path);
