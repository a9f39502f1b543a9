#pragma once
#include <string>

// A name the launcher can create in its work directory on any Windows: a plain file name (the
// launcher itself refuses anything else), within the path limit, of printable ASCII (the
// launcher hands the bytes to the ANSI file API, where anything else depends on the user's code
// page), without the characters and device names Windows refuses, and none of the names the
// launcher writes itself.
bool CheckEntryName(const std::string& name, std::string& error);

// The same name as Windows compares it: letter case does not count.
std::string FoldedName(const std::string& name);
