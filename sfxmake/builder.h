#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "keys.h"

// What each input becomes in the archive.
enum class EntryKind {
    Main,    // packed as a full record, pointed at by "CMDP" and listed like any other file
    Record,  // packed as a full record
    Text,    // signed as text, stored as it then is
    Raw,     // stored as it is (duplicate records, records made earlier)
};

struct BuildInput {
    EntryKind kind;
    std::string path;
    std::string name;  // the file's name in the work directory; empty: the input's own name
};

constexpr char kDefaultCommandTemplate[] = "/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%";

struct BuildOptions {
    std::string stubPath;
    std::vector<BuildInput> inputs;  // in archive order; exactly one Main
    std::string commandTemplate = kDefaultCommandTemplate;
    std::string sfxName;
    std::optional<std::uint32_t> time;  // every entry's time; each input's mtime when absent
};

// The complete launcher: stub, image signature, entries back to back, directory record,
// self-extract trailer, file signature.
bool BuildLauncher(const BuildOptions& options, const SigningKey& key, Bytes& launcher, std::string& error);
