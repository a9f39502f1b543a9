#pragma once

// The one walk over ANSI strings: in the East Asian code pages a lead byte and its trail byte are
// one character, and a trail byte may equal a backslash or a double quote; only a walk from the
// start tells them apart. At the terminator the terminator is returned. Natively every byte is a
// character.
const char* NextCharacter(const char* at);
