/*
 * Joins paths by walking characters from the start, so a trail byte never passes for a separator
 * or quote.
 */
#include "common/join_path.h"

#include "common/characters.h"

std::size_t LastCharacterOffset(const std::string& text) {
    const char* start = text.c_str();
    const char* last = start;
    for (const char* at = start; *at; at = NextCharacter(at)) last = at;
    return static_cast<std::size_t>(last - start);
}

std::string JoinPath(const std::string& directory, const char* name) {
    if (directory.empty()) return name ? name : "";
    if (!name || !*name) return directory;
    std::string path = directory;
    // The closing quote comes off so the name lands inside: "C:\a b" and x give "C:\a b\x".
    if (path[LastCharacterOffset(path)] == '"') path.erase(LastCharacterOffset(path));
    if ((path.empty() || path[LastCharacterOffset(path)] != kPathSeparator) && name[0] != kPathSeparator) {
        path += kPathSeparator;
    }
    path += name;
    if (directory[0] == '"') path += '"';
    return path;
}
