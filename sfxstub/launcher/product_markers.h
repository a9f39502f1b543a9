#pragma once
#include <windows.h>

// The payload's markers in the work directory, probed before the installed-product hand-off.
// True when a file matching "part-prg*.vpu" is there.
bool HasProgramPart(const char* directory);
// True with the first "prod-*.vpu" name in the buffer (zero-filled first); false leaves the
// buffer as it was.
bool FindProductMarker(const char* directory, char* buffer, DWORD size);
