#pragma once
#include <string>

// Puts a finished file under its final name in one step, replacing a file of that name: rename
// here, MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows (whose rename refuses an existing
// target; a target another process holds open for a moment is tried again for about a second).
// False with errno set when it did not.
bool ReplaceAtomically(const std::string& finished, const std::string& target);
