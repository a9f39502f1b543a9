#pragma once
#include <string>

// The one temporary file being written, removed when the user interrupts sfxmake (SIGINT or
// SIGTERM here; Ctrl+C, Ctrl+Break or a closing console on Windows), which then ends with
// 128 + SIGINT or 128 + the signal, as a shell reports it. sfxmake writes one output at a time.
void RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt();
