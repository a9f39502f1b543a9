#pragma once
#include <cstddef>

// Offset of the first occurrence of `needle` in `text` that starts on a character boundary
// of the ANSI code page (a trail byte never starts a match), or -1. Case-sensitive.
std::ptrdiff_t FindSubstring(const char* text, const char* needle);

// A switch counts as given wherever its text occurs in the command-line tail.
inline bool HasSwitch(const char* tail, const char* name) { return FindSubstring(tail, name) >= 0; }
