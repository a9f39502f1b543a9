#pragma once
#include <string>

// The temporary files being written, removed when the user interrupts sfxmake (SIGINT or SIGTERM
// here; Ctrl+C, Ctrl+Break or a closing console on Windows), which then ends with 128 + SIGINT or
// 128 + the signal, as a shell reports it. At most two at once: an output, and the new file a
// signing command writes beside it.
void RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt(const std::string& path);

// Called first when the user interrupts, from the signal handler (or the console's control thread
// on Windows), so only async-signal-safe work: ending a command sfxmake started, so that it writes
// nothing after its files are gone. One at a time; null forgets it.
void CallOnInterrupt(void (*stop)());
