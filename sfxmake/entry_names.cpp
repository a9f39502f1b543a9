/*
 * Decides whether an archive entry's name can be created in the work directory, running its tests
 * in order and stopping at the first failure, whose reason goes into error.
 */
#include "entry_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "container/archive.h"

namespace {
constexpr std::size_t kMaxNameChars = 259;
constexpr char kWindowsRefuses[] = "<>\"|?*";
// The launcher unpacks the main program as "setup.ovr" and copies it to "dremo.setup": a listed
// file of either name would overwrite it.
const char* const kLauncherNames[] = {"setup.ovr", "dremo.setup"};

bool Refuse(const std::string& name, const char* why, std::string& error) {
    error = "\"" + name + "\": " + why;
    return false;
}
}  // namespace

// tolower needs a value in the range of unsigned char, and the lambda's parameter type keeps bytes
// above 0x7F from arriving as negative numbers.
std::string FoldedName(const std::string& name) {
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
    return folded;
}

bool CheckEntryName(const std::string& name, std::string& error) {
    if (!IsPlainFileName(name)) {
        return Refuse(name, "not a plain file name (a directory part, a drive, \".\", \"..\" or a device name)", error);
    }
    if (name.size() > kMaxNameChars) return Refuse(name, "longer than a Windows path allows", error);
    for (unsigned char c : name) {
        if (c < 0x20 || c > 0x7E) return Refuse(name, "only printable ASCII names unpack alike on every Windows", error);
        // strchr also finds the terminating zero of its string, but the range test above has
        // already refused a zero byte.
        if (std::strchr(kWindowsRefuses, c)) return Refuse(name, "a character Windows file names cannot hold", error);
    }
    if (name.back() == '.' || name.back() == ' ') return Refuse(name, "Windows drops a trailing dot or space", error);
    const std::string folded = FoldedName(name);
    for (const char* reserved : kLauncherNames) {
        // "Setup.OVR" folds to "setup.ovr" and is refused too.
        if (folded == reserved) return Refuse(name, "the launcher writes a file of that name itself", error);
    }
    return true;
}
