#pragma once
#include <cstdint>
#include <string>

#include "container/archive.h"
#include "verify/trailers.h"
#include "verify/verify.h"

// What the checks learned about the file on the way, for the listing.
struct LauncherFacts {
    std::uint32_t fileSize = 0;
    SignatureKind kind = BinaryDsa;
    std::uint32_t signedLength = 0;
    std::uint32_t directoryOffset = 0;
    std::uint32_t directorySize = 0;  // the directory record's bytes, up to the trailer
};

// The launcher's own opening of its archive, one named check at a time: signature block, the
// signature itself (skipped when `key` is null), trailer, directory record, directory. On
// success `archive` is ready to extract from, its stream open on `path`; on failure `failed`
// says which check failed, in one line.
Status OpenLauncher(const std::string& path, const DsaPublicKey* key, SfxArchive& archive, LauncherFacts& facts,
                    std::string& failed);

// Checks the launcher would only meet later: the main program's record inflates, and every
// entry lies inside the signed region.
Status CheckLauncherContents(SfxArchive& archive, const LauncherFacts& facts, std::string& failed);

const char* SignatureKindName(SignatureKind kind);
std::string StatusText(Status status);
