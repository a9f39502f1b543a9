#pragma once
#include <windows.h>

#include <cstddef>

// One string of a string table block in a loaded module's resources, read through its resource
// directory rather than FindResourceEx, whose choice of language differs between Windows versions
// and may give another language than the one asked for.
struct TableString {
    const wchar_t* text = nullptr;  // not terminated; null when there is none
    std::size_t length = 0;
};

// The string `id` of the table block of exactly `language`. None when the module has no such block,
// the string is empty, or the block or the directory on the way is damaged (runs past its bounds).
TableString FindTableString(HMODULE module, unsigned id, WORD language);
