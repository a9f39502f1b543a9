#pragma once
#include <string>

#include "keys/checking_key.h"
#include "common/byte_stream.h"
#include "output/terminal_progress.h"

// True when `stream` is to be checked as a launcher: a self-extract trailer stands just before its
// signature block, or its image holds a launcher's key slot with more after the sections than a
// block (an archive, however the file ends now). A signed stub or a signed sfxmake.exe, whose
// images carry the slot too, are single signed files.
bool IsLauncherFile(ByteStream& stream);

// Why `stream` holds no block that `key` checks: a block of the other kind (a signature failure,
// never a check of the weaker kind), or none at all.
std::string NoBlockForKey(ByteStream& stream, const PublicKey& key);

// The signature block `stream` (open on `path`) ends in, checked as the launcher checks the text
// files and records it unpacks, with the chosen key (ChooseSingleFileKey). Prints the key line,
// then OK with the block's kind and what it covers, or FAILED with the check; 0 or 1.
int VerifySignedFile(const std::string& path, ByteStream& stream, const CheckingKey& choice,
                     TerminalProgress& progress);
