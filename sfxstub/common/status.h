#pragma once
#include <cstdint>

// A 32-bit status: 0, a Win32 error code, or one of our own codes (bit 29 set).
using Status = std::uint32_t;

constexpr Status SFX_OK = 0;
constexpr Status SFX_ERROR_FILE_NOT_FOUND = 2;
constexpr Status SFX_ERROR_INVALID_HANDLE = 6;
constexpr Status SFX_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr Status SFX_ERROR_CANNOT_MAKE = 82;
constexpr Status SFX_ERROR_INVALID_PARAMETER = 87;
constexpr Status SFX_ERROR_DISK_FULL = 112;
constexpr Status SFX_ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr Status SFX_ERROR_FILE_INVALID = 1006;
constexpr Status SFX_E_BAD_CMDP = 0xFFFFFFFFu;
constexpr Status SFX_E_SIGNATURE = 0x2000000Bu;
constexpr Status SFX_E_PACKAGE = 0x20000011u;

// The setup program's exit codes.
constexpr Status SETUP_S_DONE = 0x20000000u;
constexpr Status SETUP_S_RERUN = 0x20000010u;
constexpr Status SETUP_S_REBOOT = 0x20000012u;
