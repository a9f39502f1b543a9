#pragma once

// Standard output and error carry the same bytes on every platform: on Windows they are switched
// to binary mode (text mode would turn each "\n" of a PEM key or a listing into "\r\n") and a
// console is told to show them as UTF-8, the encoding of every name sfxmake prints.
void UseUtf8StandardStreams();

// Whether stderr is a terminal, where the progress bar is redrawn in place: isatty here; on
// Windows a console, the one kind of handle GetConsoleMode accepts (a pipe or a file is not one).
bool StderrIsTerminal();
