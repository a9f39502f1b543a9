/*
 * Converts a string table block between its resource bytes and sixteen UTF-16 strings, low byte
 * first. Reading ends with the sixteenth string, so bytes after it are neither checked nor kept.
 */
#include "stub/string_table.h"

bool ReadStringBlock(const Bytes& data, StringBlock& block, std::string& error) {
    std::size_t at = 0;
    for (std::u16string& text : block) {
        if (at + 2 > data.size()) {
            error = "its string table block ends before its sixteenth string";
            return false;
        }
        const std::size_t length = data[at] | data[at + 1] << 8;
        at += 2;
        // `at` is never past the end here, so the subtraction cannot wrap; a length of 3 needs 6
        // bytes left.
        if (length * 2 > data.size() - at) {
            error = "a string of its string table block runs past the block";
            return false;
        }
        text.clear();
        for (std::size_t i = 0; i < length; ++i, at += 2) text += static_cast<char16_t>(data[at] | data[at + 1] << 8);
    }
    return true;
}

Bytes WriteStringBlock(const StringBlock& block) {
    Bytes out;
    for (const std::u16string& text : block) {
        out.push_back(static_cast<std::uint8_t>(text.size()));
        out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        for (char16_t unit : text) {
            out.push_back(static_cast<std::uint8_t>(unit));
            out.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
    }
    return out;
}
