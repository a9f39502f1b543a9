/*
 * Finds text by comparing at each character start, never inside a double-byte character.
 */
#include "launcher/text_search.h"

#include <cstring>

#include "common/characters.h"

std::ptrdiff_t FindSubstring(const char* text, const char* needle) {
    if (!text || !needle) return -1;
    const std::size_t length = std::strlen(needle);
    for (const char* at = text;; at = NextCharacter(at)) {
        // Compared before the end check, so an empty needle matches at 0.
        if (std::strncmp(at, needle, length) == 0) return at - text;
        if (!*at) return -1;
    }
}
