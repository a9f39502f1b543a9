// What Windows itself reads of a launcher's branding, printed for the test to compare with what
// it asked for: the version resource through GetFileVersionInfo and VerQueryValue (as Explorer's
// Details page does), and icon group 1 through the resource calls, each image made into an icon
// and loaded by LoadImage at its size. The module is loaded as an image beside this program, whose
// preferred base it shares, so the loader must apply its relocations.
//
//     branding_reader FILE.exe   (UTF-8 output, one fact a line)
//     branding_reader --strings FILE.exe LANGUAGE...
//         The launcher's string table, with the file loaded as a data file: for each language (a
//         Windows language id in hex) the block Windows finds for exactly it (FindResourceEx, and
//         LoadResource), and the strings LoadString reads, one "LANGUAGE ID TEXT" line each, line
//         breaks as "\n".
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/utf8_text.h"

namespace {
const wchar_t* const kStrings[] = {L"ProductName",  L"CompanyName", L"FileDescription", L"LegalCopyright",
                                   L"OriginalFilename", L"InternalName", L"Comments", L"LegalTrademarks",
                                   L"FileVersion",  L"ProductVersion"};

void PrintVersion(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) {
        std::printf("version none (error %lu)\n", GetLastError());
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        std::printf("fixed file %u.%u.%u.%u product %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                    HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                    HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    }
    // The language and code page the strings are under, as Explorer finds them.
    WORD* translation = nullptr;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < 4) {
        std::printf("translation none\n");
        return;
    }
    wchar_t table[32];
    swprintf(table, 32, L"%04x%04x", translation[0], translation[1]);
    std::printf("translation %s\n", Utf8(table).c_str());
    for (const wchar_t* name : kStrings) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
        wchar_t* value = nullptr;
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value) {
            std::printf("string %s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
        }
    }
}

#pragma pack(push, 2)
struct GroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The size of the colour bitmap behind an icon handle.
bool IconSize(HICON icon, LONG& width, LONG& height) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    BITMAP bitmap{};
    const bool ok = GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap) != 0;
    width = bitmap.bmWidth;
    height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return ok;
}

void PrintIcons(HMODULE module) {
    HRSRC groupInfo = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    const BYTE* group = groupInfo ? static_cast<const BYTE*>(LockResource(LoadResource(module, groupInfo))) : nullptr;
    if (!group) {
        std::printf("group none\n");
        return;
    }
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    std::printf("group %u\n", count);
    const auto* entries = reinterpret_cast<const GroupEntry*>(group + 6);
    for (WORD i = 0; i < count; ++i) {
        const GroupEntry& entry = entries[i];
        const int width = entry.width ? entry.width : 256, height = entry.height ? entry.height : 256;
        HRSRC iconInfo = FindResourceW(module, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));  // RT_ICON
        const DWORD bytes = iconInfo ? SizeofResource(module, iconInfo) : 0;
        BYTE* bits = iconInfo ? static_cast<BYTE*>(LockResource(LoadResource(module, iconInfo))) : nullptr;
        LONG madeWidth = 0, madeHeight = 0, loadedWidth = 0, loadedHeight = 0;
        HICON made = bits ? CreateIconFromResourceEx(bits, bytes, TRUE, 0x00030000, width, height, 0) : nullptr;
        const bool madeOk = made && IconSize(made, madeWidth, madeHeight);
        HICON loaded = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, 0));
        const bool loadedOk = loaded && IconSize(loaded, loadedWidth, loadedHeight);
        std::printf("image %dx%d bits %u bytes %lu made %s %ldx%ld loaded %s %ldx%ld\n", width, height,
                    entry.bitCount, static_cast<unsigned long>(bytes), madeOk ? "ok" : "failed", madeWidth,
                    madeHeight, loadedOk ? "ok" : "failed", loadedWidth, loadedHeight);
        if (made) DestroyIcon(made);
        if (loaded) DestroyIcon(loaded);
    }
}
std::string Escaped(const std::wstring& text) {
    std::string out;
    for (char c : Utf8(text.c_str())) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

int PrintStrings(int argc, wchar_t** argv) {
    HMODULE module = LoadLibraryExW(argv[2], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        std::printf("data file failed (error %lu)\n", GetLastError());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const WORD language = static_cast<WORD>(wcstoul(argv[i], nullptr, 16));
        HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(1), language);  // RT_STRING
        const auto* block = found ? static_cast<const WCHAR*>(LockResource(LoadResource(module, found))) : nullptr;
        if (!block) {
            std::printf("%04x none\n", language);
            continue;
        }
        for (int id = 0; id < 16; ++id) {
            const WORD length = *block++;
            if (length) std::printf("%04x %d %s\n", language, id, Escaped(std::wstring(block, length)).c_str());
            block += length;
        }
    }
    // LoadString takes the language the thread's is, here the default table's where none matches.
    for (UINT id = 0; id < 16; ++id) {
        const WCHAR* text = nullptr;
        const int length = LoadStringW(module, id, reinterpret_cast<WCHAR*>(&text), 0);
        if (length > 0) std::printf("loadstring %u %s\n", id, Escaped(std::wstring(text, length)).c_str());
    }
    FreeLibrary(module);
    return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && wcscmp(argv[1], L"--strings") == 0) return PrintStrings(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: branding_reader FILE.exe\n");
        return 2;
    }
    PrintVersion(argv[1]);
    // Mapped as an image, not as data: the loader relocates it, since this program sits at the
    // same preferred base, and reads its resource directory through the moved headers.
    HMODULE module = LoadLibraryExW(argv[1], nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!module) {
        std::printf("image failed (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("image loaded at 0x%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(module) & ~static_cast<ULONG_PTR>(3)));
    PrintIcons(module);
    FreeLibrary(module);
    return 0;
}
