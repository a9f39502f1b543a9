#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The Windows language id of a section name of a messages file: a language ("de": German of every
// country, the primary language with the neutral sublanguage), a language and region ("de-AT",
// case-insensitive, '_' as well as '-'), or an id of Windows' own in hex ("0x0c07") or decimal.
// False for a tag it does not know and for id 0, which is the default table's.
bool LanguageIdFromTag(const std::string& tag, std::uint16_t& id);

// The tags it knows, for the help.
std::vector<std::string> KnownLanguageTags();
