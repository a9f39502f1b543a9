#pragma once
#include "common/byte_stream.h"
#include "launcher/module_paths.h"

// Opens the launcher's own file for reading, sharing it for reading only: while the stream is
// open nobody can write the file, rename it or put another file at its path, so the bytes that
// are verified are the bytes that are unpacked. False leaves the stream closed.
bool OpenOwnFile(const ModulePaths& paths, FileStream& stream);
