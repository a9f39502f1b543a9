#include <windows.h>

#include "launcher/command_line_tail.h"
#include "launcher/dll_search.h"
#include "launcher/main_flow.h"

// The tail is taken from the system's own command line: the tool chain's start-up code ends an
// unquoted program name at the first byte from 0x80 up, which it compares as a negative char.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RestrictDllSearchToSystem32();
    return static_cast<int>(RunLauncher(instance, CommandLineTail(GetCommandLineA()), RealRestartSystemCalls()));
}
