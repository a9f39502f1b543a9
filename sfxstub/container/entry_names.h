#pragma once

#include <string>

// Why a listed name may not reach the work directory. The launcher refuses the archive for any of
// them; sfxmake refuses to pack the name and says which.
enum class EntryNameFault {
    None,
    NotPlain,         // empty, "." or "..", a separator or a drive colon
    Character,        // a control character or one Windows file names cannot hold
    TrailingDotOrSpace,
    Device,           // Windows opens a device for it in any folder
    LauncherFile,     // the launcher writes a file of that name itself
    ShortAlias,       // may be the 8.3 alias of another file in the work directory
};

// The one rule both the launcher and sfxmake apply to a listed file name: only a name that
// Windows opens as exactly that file in the work directory, and that is none of the launcher's own.
EntryNameFault FindEntryNameFault(const std::string& name);

inline bool IsPlainFileName(const std::string& name) { return FindEntryNameFault(name) == EntryNameFault::None; }

// Windows file names are case-insensitive: two names that fold alike land in one file.
std::string FoldedName(const std::string& name);
