/*
 * Serialises the archive directory as nested records, each a tag, a little-endian length and a
 * value. EncodeDirectory builds inner levels in their own buffers first, because a record's length
 * precedes its value.
 */
#include "archive/directory.h"

namespace {
// A tag is four ASCII letters in reading order, which the reader takes as a little-endian u32.
void AppendRecord(Bytes& out, const char (&tag)[5], const void* value, std::size_t length) {
    // The array type admits only four-character literals, and the terminating NUL is not written.
    // The length leaves out the 8 bytes of tag and length.
    AppendBytes(out, tag, 4);
    AppendU32LE(out, static_cast<std::uint32_t>(length));
    AppendBytes(out, value, length);
}

void AppendText(Bytes& out, const char (&tag)[5], const std::string& text) {
    AppendRecord(out, tag, text.data(), text.size());
}

void AppendNested(Bytes& out, const char (&tag)[5], const Bytes& level) {
    AppendRecord(out, tag, level.data(), level.size());
}

Bytes U32Values(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t value : values) AppendU32LE(out, value);
    return out;
}
}  // namespace

Bytes EncodeDirectory(const DirectoryContent& directory) {
    Bytes out;
    AppendText(out, "MODE", "extract");
    AppendText(out, "CMDL", directory.commandTemplate);
    if (!directory.sfxName.empty()) AppendText(out, "SFXN", directory.sfxName);
    AppendNested(out, "CMDP", U32Values({directory.mainOffset, directory.mainSize}));
    Bytes list;
    // For the name "a.msi", NAME takes 8 + 5 = 13 bytes and PTRL 8 + 12 = 20, so FILE holds 33
    // bytes and adds 41 to the list.
    for (const DirectoryFile& file : directory.files) {
        Bytes record;
        AppendText(record, "NAME", file.name);
        AppendNested(record, "PTRL", U32Values({file.offset, file.size, file.time}));
        AppendNested(list, "FILE", record);
    }
    AppendNested(out, "LIST", list);
    return out;
}
