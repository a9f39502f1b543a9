/*
 * Steps one character on, by the system ANSI code page's lead bytes.
 */
#include "common/characters.h"

#ifdef _WIN32
#include <windows.h>
#endif

const char* NextCharacter(const char* at) {
    if (!*at) return at;
#ifdef _WIN32
    // A lead byte right before the terminator counts alone, or the walk would overrun the string.
    if (IsDBCSLeadByte(static_cast<BYTE>(*at)) && at[1]) return at + 2;
#endif
    return at + 1;
}
