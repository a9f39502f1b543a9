#pragma once
#include <array>
#include <string>

#include "output/file_io.h"

// A string table block as Windows' loader reads it: sixteen strings, each a 16-bit length in UTF-16
// units and that many units, an empty string a length of 0.
using StringBlock = std::array<std::u16string, 16>;

bool ReadStringBlock(const Bytes& data, StringBlock& block, std::string& error);
// Each string must hold at most 65535 units.
Bytes WriteStringBlock(const StringBlock& block);
