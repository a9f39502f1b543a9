#pragma once
#include <string>

#include "container/entry_names.h"

// A name the launcher can create in its work directory on any Windows: one the launcher's own
// name rule accepts, within the path limit and of printable ASCII (the launcher hands the bytes
// to the ANSI file API, where anything else depends on the user's code page).
bool CheckEntryName(const std::string& name, std::string& error);
