#include "common/join_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

std::size_t LastCharacterOffset(const std::string& text) {
#ifdef _WIN32
    // Walk forward: only from the start can a lead byte be told from a trail byte that happens to
    // equal 0x5C or 0x22 in the East Asian code pages.
    std::size_t last = 0;
    for (std::size_t at = 0; at < text.size();) {
        last = at;
        at += (IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < text.size()) ? 2 : 1;
    }
    return last;
#else
    return text.size() - 1;
#endif
}

std::string JoinPath(const std::string& directory, const char* name) {
    if (directory.empty()) return name ? name : "";
    if (!name || !*name) return directory;
    std::string path = directory;
    if (path[LastCharacterOffset(path)] == '"') path.erase(LastCharacterOffset(path));
    if ((path.empty() || path[LastCharacterOffset(path)] != kPathSeparator) && name[0] != kPathSeparator) {
        path += kPathSeparator;
    }
    path += name;
    if (directory[0] == '"') path += '"';
    return path;
}
