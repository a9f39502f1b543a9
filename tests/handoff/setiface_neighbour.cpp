// A library that a build of the setiface.dll double imports from, so that a test can see where the
// launcher lets the system look for what setiface.dll needs.
#include <windows.h>

extern "C" __declspec(dllexport) int setifaceNeighbour() { return 1; }
