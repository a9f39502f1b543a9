#pragma once
#include <cstdint>
#include <string>

#include "container/archive.h"
#include "verify/trailers.h"
#include "verify/verify.h"

// What the opening learned about the file on the way, for the listing.
using LauncherFacts = ArchiveLayout;

// The launcher's own opening of its archive (the signature check skipped when `key` is null),
// with the check that failed put into words. On success `archive` is ready to extract from, its
// stream open on `path`; on failure `failed` says which check failed, in one line.
Status OpenLauncher(const std::string& path, const DsaPublicKey* key, SfxArchive& archive, LauncherFacts& facts,
                    std::string& failed);

// Checks the launcher would only meet later: the main program's record inflates, and every
// entry lies inside the signed region.
Status CheckLauncherContents(SfxArchive& archive, const LauncherFacts& facts, std::string& failed);

const char* SignatureKindName(SignatureKind kind);
std::string StatusText(Status status);
