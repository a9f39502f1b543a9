#pragma once
#include <string>

// The one path separator the helpers write or look for: the backslash on Windows; the native
// build (sfxmake's extract) uses the slash so that the same archive code writes real paths.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Directory and name with exactly one separator between them. A directory in double quotes
// yields a quoted path; an empty directory yields the name, an empty or null name the directory.
std::string JoinPath(const std::string& directory, const char* name);

// Offset of the last character of a non-empty ANSI string; a trail byte of a double-byte
// character is never taken for a character of its own.
std::size_t LastCharacterOffset(const std::string& text);
