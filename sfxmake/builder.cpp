/*
 * Assembles a complete launcher in one memory buffer. BuildLauncher validates the inputs, loads
 * and signs the stub image, then appends each entry while noting its position for the directory.
 * The directory record, the trailer pointing to it and a signature over the whole buffer follow.
 * Every position is the buffer's size at that moment, so the order of the appends defines the
 * layout.
 */
#include "builder.h"

#include <algorithm>
#include <set>

#include "container/archive.h"
#include "directory.h"
#include "entry_names.h"
#include "pe_image.h"
#include "records.h"
#include "signer.h"

namespace {
// Used for both the check and the directory, so the name that was checked is the name that is
// written.
std::string EntryName(const BuildInput& input) { return input.name.empty() ? BaseName(input.path) : input.name; }

// The bytes one input contributes to the archive.
bool EntryBytes(const BuildInput& input, const SigningKey& key, Bytes& bytes, std::string& error) {
    Bytes content;
    if (!ReadWholeFile(input.path, content, error)) return false;
    switch (input.kind) {
        case EntryKind::Main:
        case EntryKind::Record:
            if (!MakeFullRecord(key, content, bytes, error)) {
                error = input.path + ": " + error;
                return false;
            }
            return true;
        case EntryKind::Text:
            bytes = std::move(content);
            if (!AppendTextSignature(key, bytes, error)) {
                error = input.path + ": " + error;
                return false;
            }
            return true;
        case EntryKind::Raw:
            bytes = std::move(content);
            return true;
    }
    return false;
}

// A fixed time in the options applies to every entry and makes the directory independent of the
// files' timestamps.
bool EntryTime(const BuildOptions& options, const BuildInput& input, std::uint32_t& time, std::string& error) {
    if (options.time) {
        time = *options.time;
        return true;
    }
    return FileModificationTime(input.path, time, error);
}

// Runs before any file is read, so a bad input list fails early and leaves `launcher` untouched.
bool CheckInputs(const BuildOptions& options, std::string& error) {
    const auto mains = std::count_if(options.inputs.begin(), options.inputs.end(),
                                     [](const BuildInput& input) { return input.kind == EntryKind::Main; });
    if (mains != 1) {
        error = "a launcher needs exactly one main program (--main)";
        return false;
    }
    std::set<std::string> seen;
    for (const BuildInput& input : options.inputs) {
        const std::string name = EntryName(input);
        if (!CheckEntryName(name, error)) return false;
        // Windows file names are case-insensitive: two such entries would land in one file.
        if (!seen.insert(FoldedName(name)).second) {
            error = "\"" + name + "\": two entries with the same name";
            return false;
        }
    }
    return true;
}

bool Append(Bytes& launcher, const Bytes& bytes, const std::string& what, std::string& error) {
    // Staying below the limit is what lets positions and sizes fit the directory's 32-bit fields.
    if (launcher.size() + bytes.size() >= kMaxFileBytes) {
        error = what + ": the launcher would reach 2 GiB";
        return false;
    }
    launcher.insert(launcher.end(), bytes.begin(), bytes.end());
    return true;
}
}  // namespace

// A failure after the checks can leave a partial image in `launcher`, which the caller must not
// write out.
bool BuildLauncher(const BuildOptions& options, const SigningKey& key, Bytes& launcher, std::string& error) {
    if (!CheckInputs(options, error)) return false;
    if (!ReadWholeFile(options.stubPath, launcher, error)) return false;
    if (!PrepareStubImage(options.stubPath, launcher, error)) return false;
    // The image and its own block form a signed file of their own.
    if (!AppendBinarySignature(key, launcher, error)) return false;

    DirectoryContent directory;
    directory.commandTemplate = options.commandTemplate;
    directory.sfxName = options.sfxName;
    for (const BuildInput& input : options.inputs) {
        DirectoryFile file;
        file.name = EntryName(input);
        if (!EntryTime(options, input, file.time, error)) return false;
        Bytes bytes;
        if (!EntryBytes(input, key, bytes, error)) return false;
        // Taken before the append, when the buffer's size is where the entry will start. If the
        // signed image is 300000 bytes and the main record 50000, the main program starts at
        // 300000 and the next entry at 350000. The narrowed values count only if Append then
        // accepts the size.
        file.offset = static_cast<std::uint32_t>(launcher.size());
        file.size = static_cast<std::uint32_t>(bytes.size());
        if (!Append(launcher, bytes, input.path, error)) return false;
        // The main program is pointed at twice, by CMDP and by its own FILE record, so both must
        // carry the same range.
        if (input.kind == EntryKind::Main) {
            directory.mainOffset = file.offset;
            directory.mainSize = file.size;
        }
        directory.files.push_back(std::move(file));
    }

    Bytes directoryRecord;
    if (!MakeFullRecord(key, EncodeDirectory(directory), directoryRecord, error)) return false;
    // Must be read before the record is appended, since the trailer has to give the record's
    // start.
    const auto directoryOffset = static_cast<std::uint32_t>(launcher.size());
    Bytes trailer;
    AppendU32LE(trailer, directoryOffset);
    AppendBytes(trailer, kSelfExtractMagic, sizeof kSelfExtractMagic);
    // The trailer must follow the record directly, because OpenLauncher takes everything between
    // the two positions as the record.
    if (!Append(launcher, directoryRecord, "the directory", error)) return false;
    if (!Append(launcher, trailer, "the trailer", error)) return false;
    // Covers the image, its own signature, the entries, the directory and the trailer, so any
    // later change to those bytes breaks it.
    return AppendBinarySignature(key, launcher, error);
}
