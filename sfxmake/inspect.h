#pragma once
#include <string>

#include "terminal_progress.h"
#include "verify/verify.h"

// Each returns the process exit status: 0, or 1 after one line on stderr.
// Trailer, signature, directory and one line per entry; reads the file without checking its
// signature, so a launcher signed with any key can be listed.
int ListLauncher(const std::string& path);
// The launcher's own check with `key`, then the archive's: prints OK or the check that failed.
int VerifyLauncher(const std::string& path, const DsaPublicKey& key, ProgressStyle progress = ProgressStyle::Quiet);
// What the launcher would unpack into `directory`: the main program inflated as "setup.ovr",
// then every entry raw with its time.
int ExtractLauncher(const std::string& path, const DsaPublicKey& key, const std::string& directory,
                    ProgressStyle progress = ProgressStyle::Quiet);
