#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "common/status.h"

// The exit value after the installed product refused to start setup while its automatic update
// runs: ERROR_CANCELLED, which a Windows Installer caller sees as 1602 (ERROR_INSTALL_USEREXIT).
constexpr Status SFX_HANDOFF_REFUSED = 1223;

// Offers the launch to an installed edition's setup interface library ("Setup\\setiface.dll"
// under the installed program folder) when the payload carries a program part and an edition
// marker. Changes only what the taken turn needs:
// - refused (automatic update running): finished set, setupExitCode = SFX_HANDOFF_REFUSED,
//   status untouched, so no error box follows;
// - copied: setupProgramPath points into the installed folder and setupCommandLine gets
//   " /spawnfordeleter"; finished stays clear;
// - run by the library: finished set, status = the library's result, setupExitCode as it wrote it.
// When the case does not hold, nothing changes. The library is freed before this returns.
void TryInstalledProductHandOff(HINSTANCE instance, const char* workDirectory, const char* tail,
                                std::string& setupProgramPath, std::string& setupCommandLine,
                                bool& finished, Status& status, std::uint32_t& setupExitCode);
