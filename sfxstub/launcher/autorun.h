#pragma once
#include "common/status.h"

// What the copy started from an autorun medium receives: the tail after its first 8 bytes (the
// length of "/Autorun") and the rest of that word, from the first blank on.
const char* AutorunArguments(const char* tail);

// Copies the launcher into the work directory and runs the copy with the rest of the tail, so
// that the medium can be ejected while setup runs. False when the copy could not be made (the
// caller then goes on as if "/Autorun" had not been given); otherwise `status` is the launch's.
bool RunAutorunCopy(const char* modulePath, const char* ownFileName, const char* workDirectory, const char* tail,
                    Status& status);
