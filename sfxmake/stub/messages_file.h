#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "output/file_io.h"

// One language's texts from a messages file, by their ids in the launcher's string table block
// (common/launcher_texts.h); empty where the file gives none.
struct MessageTable {
    std::uint16_t language = 0;  // a Windows language id; 0 for the default section
    std::array<std::u16string, 16> texts;
};

// Reads a messages file (UTF-8):
//
//     # a comment
//     [default]
//     ErrorCaption = Acme Tool Setup
//     [de]
//     ErrorText = Fehler %d (%08X) bei: %s\n
//
// Sections are "default", a language tag or a Windows language id (stub/language_tags.h); a line
// is NAME = TEXT, the text trimmed of blanks at both ends, with \n a line break, \t a tab and \\ a
// backslash. In every text "%%" is a percent sign; ErrorText holds each of %d, %08X and %s once,
// and no other text holds any placeholder. False with one line "FILE:LINE: reason", and no tables.
bool ParseMessagesFile(const std::string& path, const Bytes& content, std::vector<MessageTable>& tables,
                       std::string& error);

// What --help says of the names, the sections and the placeholders.
std::string MessagesHelp();
