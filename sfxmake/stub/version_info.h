#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "output/file_io.h"

// A version resource (VS_VERSIONINFO) as the tree of blocks it is: each block a key, a value (text
// in UTF-16, or binary) and child blocks.
struct VersionBlock {
    std::u16string key;
    bool text = false;      // wType 1: the value is UTF-16 text, counted in characters
    Bytes value;            // as stored, a text value with its terminating zero
    std::vector<VersionBlock> children;
};

// The string names a version resource's table may hold, in the order Explorer lists them.
const std::vector<std::string>& KnownVersionStrings();

bool ReadVersionInfo(const Bytes& resource, VersionBlock& root, std::string& error);
// False when the resource would pass the 64 KiB that its 16-bit lengths can tell.
bool WriteVersionInfo(const VersionBlock& root, Bytes& out, std::string& error);

// The four numbers of the fixed part (file and product version alike).
void SetFixedVersion(VersionBlock& root, const std::array<std::uint16_t, 4>& version);
// Sets `name` in every string table (adding it where it is missing); `value` is UTF-8.
void SetVersionString(VersionBlock& root, const std::string& name, const std::string& value);
// The value of `name` in the first string table, as UTF-8; empty when there is none.
std::string VersionString(const VersionBlock& root, const std::string& name);

// "4", "4.0", "4.0.1" or "4.0.1.0": each number 0..65535, missing ones 0. False with a message.
bool ParseVersionNumber(const std::string& text, std::array<std::uint16_t, 4>& version, std::string& error);
std::string VersionNumberText(const std::array<std::uint16_t, 4>& version);

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);  // invalid sequences become U+FFFD
bool IsUtf8(const std::string& text);
