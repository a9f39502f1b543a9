#pragma once

// The command line without the program's name, as the runtime the launcher's callers know hands
// it to WinMain: a quoted name runs up to its closing quote, an unquoted one up to the first
// white-space byte (0x01 to 0x20), and the white space after the name is skipped. Bytes are
// compared unsigned and a lead byte takes its trail byte along, so a name in a folder named
// outside ASCII ends where it really ends.
const char* CommandLineTail(const char* commandLine);
