/*
 * Probes a directory by wildcard, where the first match alone gives the answer.
 */
#include "launcher/product_markers.h"

#include <cstring>

#include "common/join_path.h"
#include "common/win_handles.h"

bool HasProgramPart(const char* directory) {
    WIN32_FIND_DATAA match;
    FindHandle search(JoinPath(directory, "part-prg*.vpu").c_str(), match);
    return static_cast<bool>(search);
}

bool FindProductMarker(const char* directory, char* buffer, DWORD size) {
    WIN32_FIND_DATAA match;
    FindHandle search(JoinPath(directory, "prod-*.vpu").c_str(), match);
    // A zero size must stop here, or size - 1 below would wrap to 4294967295.
    if (!search || size == 0) return false;
    std::memset(buffer, 0, size);
    std::strncpy(buffer, match.cFileName, size - 1);
    return true;
}
