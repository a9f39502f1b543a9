/*
 * Prepares the output streams and tests whether stderr is a terminal; outside Windows the
 * preparation is empty, as POSIX streams have no separate text mode.
 */
#include "platform/standard_streams.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

void UseUtf8StandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

bool StderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
#else
#include <unistd.h>

void UseUtf8StandardStreams() {}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }
#endif
