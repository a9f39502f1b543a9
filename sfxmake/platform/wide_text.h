#pragma once
#include <string>
#include <vector>

// sfxmake keeps every name in UTF-8, as the archive stores it, on every platform.
// The program's arguments in UTF-8: on Windows from the wide command line (CommandLineToArgvW),
// since the narrow argv holds only what the ANSI code page can spell; elsewhere argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

#ifdef _WIN32
// UTF-8 to UTF-16 and back for the wide Windows calls; invalid sequences become U+FFFD.
std::wstring WidePath(const std::string& utf8);
std::string Utf8Text(const std::wstring& wide);
#endif
