#include <windows.h>

#include "launcher/dll_search.h"
#include "launcher/main_flow.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR tail, int) {
    RestrictDllSearchToSystem32();
    return static_cast<int>(RunLauncher(instance, tail, RealRestartSystemCalls()));
}
