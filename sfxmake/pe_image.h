#pragma once
#include <string>

#include "verify/trailers.h"
#include "file_io.h"

// True when `image` is a PE32 or PE32+ executable without a certificate table. A stub that already
// carries one was Authenticode-signed before packing: the table would end up in the middle of
// the launcher's file, behind its own header's back, so it is refused.
bool CheckStubImage(const std::string& path, const Bytes& image, std::string& error);

// How `list` names an image's kind.
const char* PeKindName(PeKind kind);
