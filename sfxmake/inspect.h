#pragma once
#include <string>

#include "keys/checking_key.h"
#include "output/terminal_progress.h"

// Each returns the process exit status: 0, or 1 after one line on stderr.
// Trailer, signature, directory and one line per entry; reads the file without checking its
// signature, so a launcher signed with any key can be listed.
int ListLauncher(const std::string& path);
// A launcher: the launcher's own check, then the archive's; prints the key checked with (see
// ChooseCheckingKey), then OK or the check that failed. Any other file that ends in a signature
// block: that block, as the launcher checks what it unpacks. A file for which nothing names a key
// is refused, unchecked.
int Verify(const std::string& path, const GivenKey& given, ProgressStyle progress = ProgressStyle::Quiet);
// What the launcher would unpack into `directory`: the main program inflated as "setup.ovr",
// then every entry raw with its time. Prints the key checked with, chosen as verify chooses it; a
// launcher for which nothing names a key is refused, and nothing is written.
int ExtractLauncher(const std::string& path, const GivenKey& given, const std::string& directory,
                    ProgressStyle progress = ProgressStyle::Quiet);
