/*
 * Decides whether a name may go into an archive and words the refusal. CheckEntryName asks the
 * shared container rule first, then applies its own length and ASCII limits, and stops at the
 * first fault.
 */
#include "archive/entry_names.h"

namespace {
// With the terminating NUL this makes 260, the classic Windows MAX_PATH.
constexpr std::size_t kMaxNameChars = 259;

bool Refuse(const std::string& name, const char* why, std::string& error) {
    error = "\"" + name + "\": " + why;
    return false;
}

const char* FaultText(EntryNameFault fault) {
    switch (fault) {
    case EntryNameFault::NotPlain: return "not a plain file name (a directory part, a drive, \".\" or \"..\")";
    case EntryNameFault::Character: return "a character Windows file names cannot hold";
    case EntryNameFault::TrailingDotOrSpace: return "Windows drops a trailing dot or space";
    case EntryNameFault::Device: return "a device name in every folder";
    case EntryNameFault::LauncherFile: return "the launcher writes a file of that name itself";
    case EntryNameFault::ShortAlias: return "an 8.3 name with \"~\" and a digit may be another file's short alias";
    case EntryNameFault::None: break;
    }
    return "";
}
}  // namespace

bool CheckEntryName(const std::string& name, std::string& error) {
    const EntryNameFault fault = FindEntryNameFault(name);
    if (fault != EntryNameFault::None) return Refuse(name, FaultText(fault), error);
    if (name.size() > kMaxNameChars) return Refuse(name, "longer than a Windows path allows", error);
    // The bytes must be read as unsigned: with a signed char, 0xE9 would be -23 and pass the test.
    // Only values above 0x7E are caught here, so lower ones are left to FindEntryNameFault.
    for (unsigned char c : name) {
        if (c > 0x7E) return Refuse(name, "only printable ASCII names unpack alike on every Windows", error);
    }
    return true;
}
