#include "container/entry_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
constexpr char kWindowsRefuses[] = "<>\"|?*";
// The launcher unpacks the main program as "setup.ovr" and copies it to "dremo.setup": a listed
// file of either name would overwrite it.
const char* const kLauncherNames[] = {"setup.ovr", "dremo.setup"};

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Windows cuts a name at its first dot and drops trailing spaces before it compares it with the
// device names, so "CON .txt" and "COM1 " are devices too; the numbered ones also take the
// superscript digits of the ANSI code page ("LPT\xB2"). Newer Windows parses "CONIN$" and
// "CONOUT$" as the console's two ends, and Windows 9x keeps "CLOCK$" as a device.
bool IsDeviceName(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), Upper);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices) {
        if (base == device) return true;
    }
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// A name of the 8.3 form with "~" and a digit in it may be the short alias that Windows gave
// another file in the same folder ("DREMO~1.SET" for "dremo.setup"); opening it opens that file.
bool MayBeShortAlias(const std::string& name) {
    const std::size_t dot = name.find('.');
    const std::size_t baseLength = dot == std::string::npos ? name.size() : dot;
    if (baseLength > 8) return false;
    if (dot != std::string::npos && (name.size() - dot - 1 > 3 || name.find('.', dot + 1) != std::string::npos)) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < baseLength; ++i) {
        if (name[i] == '~' && std::isdigit(static_cast<unsigned char>(name[i + 1]))) return true;
    }
    return false;
}
}  // namespace

std::string FoldedName(const std::string& name) {
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
    return folded;
}

EntryNameFault FindEntryNameFault(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return EntryNameFault::NotPlain;
    if (name.find_first_of("\\/:") != std::string::npos) return EntryNameFault::NotPlain;
    for (unsigned char c : name) {
        if (c < 0x20 || std::strchr(kWindowsRefuses, c)) return EntryNameFault::Character;
    }
    if (name.back() == '.' || name.back() == ' ') return EntryNameFault::TrailingDotOrSpace;
    if (IsDeviceName(name)) return EntryNameFault::Device;
    const std::string folded = FoldedName(name);
    for (const char* own : kLauncherNames) {
        if (folded == own) return EntryNameFault::LauncherFile;
    }
    if (MayBeShortAlias(name)) return EntryNameFault::ShortAlias;
    return EntryNameFault::None;
}
