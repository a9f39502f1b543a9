/*
 * Returns a pointer into the caller's own string, just past the program name and its trailing
 * blanks.
 */
#include "launcher/command_line_tail.h"

#include "common/characters.h"

namespace {
// The terminator must not count, or the skipping loop would run past the string's end.
bool IsWhiteSpace(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }
}  // namespace

const char* CommandLineTail(const char* commandLine) {
    const char* at = commandLine;
    if (*at == '"') {
        at = NextCharacter(at);
        while (*at && *at != '"') at = NextCharacter(at);
        if (*at == '"') ++at;
    } else {
        while (*at && !IsWhiteSpace(*at)) at = NextCharacter(at);
    }
    while (IsWhiteSpace(*at)) ++at;
    return at;
}
