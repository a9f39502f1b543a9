#pragma once
#include <cstdint>

// Windows Installer callers understand only success, user exit and failure.
std::uint32_t MapExitCodeForMsi(std::uint32_t exitValue);
