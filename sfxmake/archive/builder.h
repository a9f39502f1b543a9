#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/file_io.h"
#include "keys/keys.h"
#include "stub/stub_edits.h"
#include "output/terminal_progress.h"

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
    StubEdits stubEdits;  // made to the stub's image before it is packed
    std::vector<BuildInput> inputs;  // in archive order; exactly one Main
    std::string commandTemplate = kDefaultCommandTemplate;
    std::string sfxName;
    std::optional<std::uint32_t> time;  // every entry's time; each input's mtime when absent
    unsigned jobs = 0;                  // threads that deflate; 0: one per core
    // Signs the entries (the main program's record, records, text files), which the setup programs
    // check with the product's DSA key; null: the launcher's key signs them. With a strong launcher
    // key, records and text entries need one.
    const SigningKey* entryKey = nullptr;
    ProgressStyle progress = ProgressStyle::Quiet;
    // Run on the finished launcher under its temporary name, before it takes the output's name:
    // false keeps it from ever appearing there.
    std::function<bool(const std::string& finishedPath, std::string& error)> beforePublishing;
};

// The complete launcher: stub, image signature, entries back to back, directory record,
// self-extract trailer, file signature. The image, the directory and the file are signed with
// `key`, in its kind's block; the entries with the entry key. Every input is streamed from its file to `outputPath`,
// through a temporary file beside it, so memory stays bounded whatever the payload, and the bytes
// are the same for every number of jobs.
bool BuildLauncher(const BuildOptions& options, const SigningKey& key, const std::string& outputPath,
                   std::string& error);

// One full package record of the file at `inputPath`, streamed the same way.
bool BuildRecordFile(const SigningKey& key, const std::string& inputPath, const std::string& outputPath,
                     unsigned jobs, ProgressStyle progress, std::string& error);
