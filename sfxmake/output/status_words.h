#pragma once
#include <string>

#include "common/status.h"
#include "verify/trailers.h"

// The words every command uses for what the launcher's code answers: a status, a signature kind,
// and the failed checks that a packed launcher and a single signed file meet alike.
extern const char kNoSignatureBlock[];
extern const char kBareDigest[];

const char* SignatureKindName(SignatureKind kind);
std::string StatusText(Status status);
