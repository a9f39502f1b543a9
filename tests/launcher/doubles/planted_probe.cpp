// A DLL that stands for one planted beside the launcher; loading it is all the test needs.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
