/*
 * Finds the percent-delimited words in a command template that are not on the launcher's list. It
 * scans left to right, pairing percent signs, and keeps the first occurrence of each unknown word.
 */
#include "archive/template_placeholders.h"

#include <algorithm>
#include <cctype>

namespace {
const char* const kExpanded[] = {"%SFXNAME%", "%SRCPATH%", "%TMPPATH%", "%CMDLINE%"};

bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
}  // namespace

std::vector<std::string> UnexpandedPlaceholders(const std::string& commandTemplate) {
    std::vector<std::string> unexpanded;
    std::size_t open = commandTemplate.find('%');
    while (open != std::string::npos) {
        const std::size_t close = commandTemplate.find('%', open + 1);
        if (close == std::string::npos) break;
        const auto first = commandTemplate.begin() + static_cast<std::ptrdiff_t>(open) + 1;
        const auto last = commandTemplate.begin() + static_cast<std::ptrdiff_t>(close);
        // "50% or 60%": the second '%' may open a name of its own.
        if (first == last || !std::all_of(first, last, IsNameCharacter)) {
            open = close;
            continue;
        }
        const std::string word = commandTemplate.substr(open, close - open + 1);
        // The comparison is case-sensitive, so "%cmdline%" is reported.
        const bool expanded = std::find(std::begin(kExpanded), std::end(kExpanded), word) != std::end(kExpanded);
        if (!expanded && std::find(unexpanded.begin(), unexpanded.end(), word) == unexpanded.end()) {
            unexpanded.push_back(word);
        }
        // A closing percent sign is used up with its word: "%A%B%" yields only "%A%", and the last
        // sign is left without a partner.
        open = commandTemplate.find('%', close + 1);
    }
    return unexpanded;
}
