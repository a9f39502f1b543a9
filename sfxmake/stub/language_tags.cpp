/*
 * Maps the section names of a messages file to 16-bit Windows language ids, and lists the names
 * for the help. LanguageIdFromTag sends a text that starts with a digit to NumericId and brings
 * anything else to lower case with hyphens before FindTag looks it up, first among the languages,
 * then among the regions. The tables are constant and no state is kept between calls.
 */
#include "stub/language_tags.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// `name` must be in lower case with a hyphen, because the lookup compares it exactly with a text
// brought to that form.
struct Tag {
    const char* name;
    std::uint16_t id;
};

// Languages and their Windows primary language ids. The tag alone names the language with the
// neutral sublanguage (0), whose id is the primary id itself.
constexpr Tag kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23},
    {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B},
    {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37}, {"hi", 0x39}, {"ms", 0x3E},
    {"kk", 0x3F}, {"sw", 0x41}, {"uz", 0x43}, {"bn", 0x45}, {"ta", 0x49}, {"te", 0x4A}, {"mr", 0x4E},
    {"gl", 0x56},
};

// Languages with a region: Windows' ids of the locales most setups are translated for.
constexpr Tag kRegions[] = {
    {"ar-sa", 0x0401}, {"bg-bg", 0x0402}, {"ca-es", 0x0403}, {"zh-tw", 0x0404}, {"cs-cz", 0x0405},
    {"da-dk", 0x0406}, {"de-de", 0x0407}, {"el-gr", 0x0408}, {"en-us", 0x0409}, {"fi-fi", 0x040B},
    {"fr-fr", 0x040C}, {"he-il", 0x040D}, {"hu-hu", 0x040E}, {"is-is", 0x040F}, {"it-it", 0x0410},
    {"ja-jp", 0x0411}, {"ko-kr", 0x0412}, {"nl-nl", 0x0413}, {"nb-no", 0x0414}, {"pl-pl", 0x0415},
    {"pt-br", 0x0416}, {"ro-ro", 0x0418}, {"ru-ru", 0x0419}, {"hr-hr", 0x041A}, {"sk-sk", 0x041B},
    {"sq-al", 0x041C}, {"sv-se", 0x041D}, {"th-th", 0x041E}, {"tr-tr", 0x041F}, {"id-id", 0x0421},
    {"uk-ua", 0x0422}, {"be-by", 0x0423}, {"sl-si", 0x0424}, {"et-ee", 0x0425}, {"lv-lv", 0x0426},
    {"lt-lt", 0x0427}, {"vi-vn", 0x042A}, {"hi-in", 0x0439}, {"zh-cn", 0x0804}, {"de-ch", 0x0807},
    {"en-gb", 0x0809}, {"es-mx", 0x080A}, {"fr-be", 0x080C}, {"it-ch", 0x0810}, {"nl-be", 0x0813},
    {"pt-pt", 0x0816}, {"sv-fi", 0x081D}, {"zh-hk", 0x0C04}, {"de-at", 0x0C07}, {"en-au", 0x0C09},
    {"es-es", 0x0C0A}, {"fr-ca", 0x0C0C}, {"zh-sg", 0x1004}, {"de-lu", 0x1007}, {"en-ca", 0x1009},
    {"fr-ch", 0x100C}, {"en-nz", 0x1409}, {"en-ie", 0x1809},
};

// "0x0c07" and "3079" both give 0x0C07. A bare "0x" is too short to count as hex and fails on its
// letter x as a decimal.
bool NumericId(const std::string& text, std::uint16_t& id) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // strtoul would accept leading blanks, a sign, or trailing text after the number; checking the
    // digits first rules these out.
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return false;
    // strtoul sets errno when the number overflows but does not clear it on success, so an older
    // value would look like a failure.
    errno = 0;
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    // A primary language of 0 is the neutral one: the default table's, or none at all.
    if (errno != 0 || value > 0xFFFF || (value & 0x3FF) == 0) return false;
    // The low 10 bits are the primary language and the rest the sublanguage: 0x0C07 has primary 7
    // and passes, while 0x0400 has primary 0 and is refused, as is 0x10000 for its size.
    id = static_cast<std::uint16_t>(value);
    return true;
}

// Taking the array by reference lets one function serve both tables with their different lengths.
// `id` is left alone when nothing matches.
template <std::size_t Count>
bool FindTag(const Tag (&tags)[Count], const std::string& name, std::uint16_t& id) {
    for (const Tag& tag : tags) {
        if (name == tag.name) {
            id = tag.id;
            return true;
        }
    }
    return false;
}

}  // namespace

bool LanguageIdFromTag(const std::string& tag, std::uint16_t& id) {
    // No name in the tables starts with a digit, so the first character is enough to tell the two
    // kinds apart. The cast is needed because isdigit is undefined for negative values.
    if (!tag.empty() && std::isdigit(static_cast<unsigned char>(tag[0]))) return NumericId(tag, id);
    std::string lower;
    // "De_AT" becomes "de-at", which the region table maps to 0x0C07.
    for (char c : tag) lower += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return FindTag(kLanguages, lower, id) || FindTag(kRegions, lower, id);
}

std::vector<std::string> KnownLanguageTags() {
    std::vector<std::string> tags;
    for (const Tag& language : kLanguages) tags.push_back(language.name);
    for (const Tag& region : kRegions) {
        const std::string name = region.name;
        // Relies on every region name being two letters, a hyphen and two letters: "pt-br" becomes
        // "pt-BR". An entry of another shape would come out wrong here.
        tags.push_back(name.substr(0, 3) + static_cast<char>(std::toupper(static_cast<unsigned char>(name[3]))) +
                       static_cast<char>(std::toupper(static_cast<unsigned char>(name[4]))));
    }
    return tags;
}
