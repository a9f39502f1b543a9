#pragma once
#include <string>

#include "verify/trailers.h"
#include "file_io.h"

// True when `image` is a PE32 or PE32+ executable without a certificate table, whose checksum and
// certificate-table entry are then both zero: Authenticode signing of the finished launcher
// rewrites them, and the launcher reads them as zero once it does, so they are signed as zero.
// A stub that already carries a table was Authenticode-signed before packing: the table would end
// up in the middle of the launcher's file, behind its own header's back, so it is refused.
bool PrepareStubImage(const std::string& path, Bytes& image, std::string& error);

// How `list` names an image's kind.
const char* PeKindName(PeKind kind);
