#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "common/status.h"
#include "launcher/run_outcome.h"

// The exit value after the installed product refused to start setup while its automatic update
// runs: ERROR_CANCELLED, which a Windows Installer caller sees as 1602 (ERROR_INSTALL_USEREXIT).
constexpr Status SFX_HANDOFF_REFUSED = 1223;

// Offers the launch to an installed edition's setup interface library ("Setup\\setiface.dll"
// under the installed program folder) when the payload carries a program part and an edition
// marker. The outcome of the turn taken:
// - refused (automatic update running): finished, exit code SFX_HANDOFF_REFUSED, status 0, so no
//   error box follows;
// - copied: setupProgramPath points into the installed folder and setupCommandLine gets
//   " /spawnfordeleter"; not finished, exit code as the library wrote it;
// - run by the library: finished, status the library's result, exit code as it wrote it.
// When the case does not hold, nothing changes and the outcome is the empty one. The library is
// freed before this returns.
RunOutcome TryInstalledProductHandOff(HINSTANCE instance, const char* workDirectory, const char* tail,
                                      std::string& setupProgramPath, std::string& setupCommandLine);
