#pragma once
#include "common/byte_stream.h"
#include "common/status.h"

// What the copy started from an autorun medium receives: the tail after its first 8 bytes (the
// length of "/Autorun") and the rest of that word, from the first blank on.
const char* AutorunArguments(const char* tail);

// Verifies the launcher through `ownFile`, copies it from that same stream into the work directory
// and runs the copy with the rest of the tail, so that the medium can be ejected while setup runs
// and what runs is byte for byte what was checked. False when the file does not verify or the copy
// could not be made (the caller then goes on as if "/Autorun" had not been given); otherwise
// `status` is the launch's.
bool RunAutorunCopy(ByteStream& ownFile, const char* ownFileName, const char* workDirectory, const char* tail,
                    Status& status);
