#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "output/file_io.h"

// What the archive directory says, in the order the launcher expects it: "MODE", "CMDL",
// optional "SFXN", "CMDP", then one "LIST" of "FILE" records, each "NAME" before "PTRL".
struct DirectoryFile {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t time = 0;
};

struct DirectoryContent {
    std::string commandTemplate;
    std::string sfxName;  // no "SFXN" record when empty
    std::uint32_t mainOffset = 0;
    std::uint32_t mainSize = 0;
    std::vector<DirectoryFile> files;
};

Bytes EncodeDirectory(const DirectoryContent& directory);
