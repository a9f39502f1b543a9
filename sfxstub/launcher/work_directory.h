#pragma once
#include <windows.h>

// Makes a private directory "<temporary folder>\<prefix><letter><five digits>" and leaves its
// path in the buffer (zero-filled first). True only when this call created the directory; false
// leaves the buffer empty, so that no directory someone else made is ever written to or removed.
bool MakeWorkDirectory(char* buffer, DWORD size, const char* prefix);

// The temporary folder the work directory goes under: "TEMP", else "TMP", else "C:\TEMP", and
// "C:\TEMP" too when the chosen folder cannot be found. Created when missing.
void ChooseTemporaryFolder(char* buffer, DWORD size);
