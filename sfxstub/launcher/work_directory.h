#pragma once
#include <windows.h>

#include "common/win_handles.h"
#include "launcher/work_directory_calls.h"

// Makes a private directory "<temporary folder>\<prefix><letter><five digits>" and leaves its
// path in the buffer (zero-filled first). True only when this call created the directory; false
// leaves the buffer empty, so that no directory someone else made is ever written to or removed.
// On the NT family the directory is made and opened in one step, and `hold` keeps it open, without
// delete sharing, until `RemoveWorkDirectory`: while it is held nobody can rename it or put a
// junction in its place.
bool MakeWorkDirectory(char* buffer, DWORD size, const char* prefix, UniqueHandle& hold,
                       const WorkDirectoryCalls& calls = RealWorkDirectoryCalls());

// Empties the held directory, lets it go and removes it.
void RemoveWorkDirectory(const char* path, UniqueHandle& hold);

// The temporary folder the work directory goes under: "TEMP", else "TMP", else "C:\TEMP", and
// "C:\TEMP" too when the chosen folder cannot be found. Created when missing.
void ChooseTemporaryFolder(char* buffer, DWORD size, const WorkDirectoryCalls& calls = RealWorkDirectoryCalls());
