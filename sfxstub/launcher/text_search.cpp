#include "launcher/text_search.h"

#include <windows.h>

#include <cstring>

std::ptrdiff_t FindSubstring(const char* text, const char* needle) {
    if (!text || !needle) return -1;
    const std::size_t length = std::strlen(needle);
    for (const char* at = text;; at = CharNextA(at)) {
        if (std::strncmp(at, needle, length) == 0) return at - text;
        if (!*at) return -1;
    }
}
