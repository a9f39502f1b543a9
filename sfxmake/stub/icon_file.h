#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "output/file_io.h"
#include "stub/resource_tree.h"

// One image of a .ico file: its directory entry's fields and its bytes (a BMP without its file
// header, or a whole PNG).
struct IconImage {
    std::uint8_t width = 0;   // 0 stands for 256
    std::uint8_t height = 0;
    std::uint8_t colorCount = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    Bytes data;
};

// Reads every image of a .ico file. False with a message naming what is wrong.
bool ReadIconFile(const Bytes& file, std::vector<IconImage>& images, std::string& error);

// Icon group `group` becomes exactly `images`: the icon items its old directory named go (unless
// another group still names them), the new ones take the lowest free ids, in the language of the
// old group. False when the tree has no such group.
bool ReplaceIconGroup(ResourceTree& tree, std::uint16_t group, const std::vector<IconImage>& images,
                      std::string& error);

// The icon ids a group directory names; false when it is malformed.
bool GroupIconIds(const Bytes& directory, std::vector<std::uint16_t>& ids);
