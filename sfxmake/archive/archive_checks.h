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
Status OpenLauncher(const std::string& path, const PublicKey* key, SfxArchive& archive, LauncherFacts& facts,
                    std::string& failed);
// The same in two steps, for callers that read the file's image before choosing the key: the
// file opened once as `archive.stream`, then the archive opened through it. `check`, when given,
// is set to the check that failed (None on success).
Status OpenLauncherFile(const std::string& path, SfxArchive& archive, std::string& failed);
Status OpenLauncherArchive(const PublicKey* key, SfxArchive& archive, LauncherFacts& facts, std::string& failed,
                           ArchiveCheck* check = nullptr);

// Checks the launcher would only meet later: the main program's record inflates, and every
// entry lies inside the signed region.
Status CheckLauncherContents(SfxArchive& archive, const LauncherFacts& facts, std::string& failed);
