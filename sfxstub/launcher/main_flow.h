#pragma once
#include <windows.h>

#include <cstdint>

#include "launcher/restart.h"

// The whole run from the switches to the exit code. `restartCalls` are the real system's in the
// product; a test build passes fakes, since a real restart under Wine ends every process.
std::uint32_t RunLauncher(HINSTANCE instance, const char* tail, const RestartSystemCalls& restartCalls);
