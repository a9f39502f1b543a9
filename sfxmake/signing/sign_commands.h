#pragma once
#include <string>
#include <vector>

#include "verify/verify.h"

// The placeholders of a signing command: the file to sign in place, or the file to read and the
// new file to write.
constexpr char kSignFilePlaceholder[] = "{file}";
constexpr char kSignInputPlaceholder[] = "{in}";
constexpr char kSignOutputPlaceholder[] = "{out}";

struct SigningCommands {
    std::vector<std::string> commands;  // the release engineer's own, run in this order
    unsigned timeoutSeconds = 0;        // for each; 0: no limit
};

// Before anything is built: each command names the file it signs, in one of the two forms.
bool CheckSigningCommands(const SigningCommands& signing, std::string& error);

// Runs the commands on the finished setup at `path`, its temporary name beside `outputPath`, and
// checks what they made: a certificate table that ends the file, nothing else changed but the PE
// checksum and the table's directory entry, and the maker's signature still verifying with
// `makerKey`, as the launcher checks it. On any failure the command's ordinal or the check is
// said in `error` (never the command's text, which may hold secrets), and no file the commands
// made is left. A command the user interrupted ends sfxmake as an interruption does.
bool SignFinishedSetup(const SigningCommands& signing, const std::string& path, const std::string& outputPath,
                       const PublicKey& makerKey, std::string& error);
