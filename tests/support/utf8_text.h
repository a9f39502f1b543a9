#pragma once
// What a test program read of Windows' wide texts, in UTF-8 for its report: a caption, a title or a
// version string in any script arrives whole.
#include <windows.h>

#include <string>

inline std::string Utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 1 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    return out;
}
