/*
 * Converts between UTF-8 and UTF-16 on Windows, with one call to measure the result and a second
 * to fill a string of that size. The program's arguments go through the same conversion; elsewhere
 * argv is simply copied.
 */
#include "platform/wide_text.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <memory>

std::wstring WidePath(const std::string& utf8) {
    // The conversion call rejects a length of 0, so empty text is answered before it.
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8Text(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    // CommandLineToArgvW puts the pointers and their strings in one block, so a single LocalFree
    // releases everything.
    struct LocalFreer {
        void operator()(LPWSTR* block) const { LocalFree(block); }
    };
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    // If the wide command line can't be split, the narrow arguments are used as they are.
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8Text(wide.get()[i]));
    return arguments;
}
#else
std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif
