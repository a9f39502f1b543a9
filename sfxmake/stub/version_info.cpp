/*
 * Turns a version resource into a tree of VersionBlock and back, and edits the fixed numbers and
 * the strings in that tree. ReadVersionInfo must succeed before SetFixedVersion is used, because
 * it proves that the root's value has the size the fixed offsets need. Lengths are not kept in the
 * tree: WriteBlock works them out anew, so an edit may change a value's size freely. The UTF-8 and
 * UTF-16 conversions at the end serve the string functions and the check of input text.
 */
#include "stub/version_info.h"

#include <cerrno>
#include <cstdlib>

#include "stub/pe_layout.h"

namespace {
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoBytes = 52;

// Rounds up to a multiple of 4: 30 becomes 32, and 32 stays. Offsets count from the start of the
// resource, not of the block.
std::size_t Align4(std::size_t value) { return (value + 3) & ~static_cast<std::size_t>(3); }

// One block at `at` within [at, end); `next` is where the following sibling starts.
bool ReadBlock(const Bytes& data, std::size_t at, std::size_t end, int depth, VersionBlock& block, std::size_t& next) {
    // The root is depth 0 and a string within a table depth 3; the limit keeps nested blocks in
    // damaged data from recursing without end. Callers pass `at` no greater than `end`, so the
    // subtraction cannot wrap.
    if (depth > 4 || end - at < 6) return false;
    const std::size_t length = GetU16(data, at), valueLength = GetU16(data, at + 2), type = GetU16(data, at + 4);
    // A block must at least hold its own header and must end within its parent.
    if (length < 6 || length > end - at || type > 1) return false;
    const std::size_t blockEnd = at + length;
    std::size_t cursor = at + 6;
    for (;;) {
        if (cursor + 2 > blockEnd) return false;
        const char16_t c = static_cast<char16_t>(GetU16(data, cursor));
        cursor += 2;
        if (c == 0) break;
        block.key += c;
    }
    // This may step past `blockEnd` when the block ends right after its key; with no value to
    // read, the child loop below then simply does not run.
    cursor = Align4(cursor);
    block.text = type == 1;
    // A text value's length counts UTF-16 units, a binary one's bytes.
    const std::size_t valueBytes = block.text ? 2 * valueLength : valueLength;
    if (valueBytes > 0) {
        if (cursor > blockEnd || valueBytes > blockEnd - cursor) {
            // Some compilers count a text value in bytes; take what the block holds.
            if (!block.text || cursor > blockEnd) return false;
        }
        // An 8-byte text whose length field says 8 asks for 16 bytes; when the block ends after
        // the text, this cuts it back to 8.
        const std::size_t taken = std::min(valueBytes, blockEnd - cursor);
        block.value.assign(data.begin() + static_cast<std::ptrdiff_t>(cursor),
                           data.begin() + static_cast<std::ptrdiff_t>(cursor + taken));
        cursor = Align4(cursor + taken);
    }
    while (cursor + 6 <= blockEnd) {
        VersionBlock child;
        std::size_t after = 0;
        if (!ReadBlock(data, cursor, blockEnd, depth + 1, child, after)) return false;
        block.children.push_back(std::move(child));
        // A block's length leaves out the padding after it, so the next sibling is sought at the
        // aligned offset. Fewer than 6 bytes left over cannot hold a header and are ignored.
        cursor = Align4(after);
    }
    next = blockEnd;
    return true;
}

void WriteBlock(const VersionBlock& block, Bytes& out) {
    const std::size_t start = out.size();
    out.resize(start + 6);
    for (char16_t c : block.key) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    out.resize(Align4(out.size()));
    out.insert(out.end(), block.value.begin(), block.value.end());
    for (const VersionBlock& child : block.children) {
        // Padding goes in before each child, so it counts in the parent's length but not in the
        // preceding child's. `out` must start empty for the alignment to hold.
        out.resize(Align4(out.size()));
        WriteBlock(child, out);
    }
    const std::size_t valueLength = block.text ? block.value.size() / 2 : block.value.size();
    // The casts cut sizes above 65,535; WriteVersionInfo refuses the whole result in that case.
    PutU16(out, start, static_cast<std::uint16_t>(out.size() - start));
    PutU16(out, start + 2, static_cast<std::uint16_t>(valueLength));
    PutU16(out, start + 4, block.text ? 1 : 0);
}

Bytes TextValue(const std::u16string& text) {
    Bytes value;
    for (char16_t c : text) {
        value.push_back(static_cast<std::uint8_t>(c));
        value.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // The closing zero is part of the value and is counted in its length, so an empty text still
    // takes one unit.
    value.push_back(0);
    value.push_back(0);
    return value;
}

std::u16string ValueText(const Bytes& value) {
    std::u16string text;
    // Ends at the first zero unit or at the end of the value, so a value without a closing zero is
    // read too; an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(GetU16(value, i));
        if (c == 0) break;
        text += c;
    }
    return text;
}

// Block is VersionBlock or const VersionBlock.
template <typename Block>
std::vector<Block*> StringTables(Block& root) {
    // The pointers lead into `root` and go stale once blocks are added to or removed from the
    // lists that hold them.
    std::vector<Block*> tables;
    for (Block& child : root.children) {
        if (child.key != u"StringFileInfo") continue;
        for (Block& table : child.children) tables.push_back(&table);
    }
    return tables;
}
}  // namespace

const std::vector<std::string>& KnownVersionStrings() {
    static const std::vector<std::string> names = {
        "ProductName",     "CompanyName",   "FileDescription", "LegalCopyright", "OriginalFilename",
        "InternalName",    "Comments",      "LegalTrademarks", "FileVersion",    "ProductVersion"};
    return names;
}

bool ReadVersionInfo(const Bytes& resource, VersionBlock& root, std::string& error) {
    // ReadBlock appends to the key and the children, so it needs an empty block to start with.
    root = VersionBlock();
    std::size_t next = 0;
    if (!ReadBlock(resource, 0, resource.size(), 0, root, next) || root.key != u"VS_VERSION_INFO" ||
        root.value.size() != kFixedInfoBytes || GetU32(root.value, 0) != kFixedInfoSignature) {
        error = "its version resource is damaged (not a VS_VERSIONINFO with its fixed part)";
        return false;
    }
    return true;
}

bool WriteVersionInfo(const VersionBlock& root, Bytes& out, std::string& error) {
    out.clear();
    WriteBlock(root, out);
    // Every block's length is a 16-bit field, the whole resource's too.
    if (out.size() > 0xFFFF) {
        error = "the version information would take " + std::to_string(out.size()) +
                " bytes; Windows reads at most 65,535 (shorten the --version-info texts)";
        return false;
    }
    return true;
}

// A malformed byte turns into U+FFFD, which comes back as three other bytes, so the round trip
// differs. A U+FFFD properly encoded in the text passes.
bool IsUtf8(const std::string& text) { return Utf16ToUtf8(Utf8ToUtf16(text)) == text; }

void SetFixedVersion(VersionBlock& root, const std::array<std::uint16_t, 4>& version) {
    const std::uint32_t high = static_cast<std::uint32_t>(version[0]) << 16 | version[1];
    const std::uint32_t low = static_cast<std::uint32_t>(version[2]) << 16 | version[3];
    // dwFileVersionMS/LS, then dwProductVersionMS/LS.
    PutU32(root.value, 8, high);
    PutU32(root.value, 12, low);
    PutU32(root.value, 16, high);
    PutU32(root.value, 20, low);
}

void SetVersionString(VersionBlock& root, const std::string& name, const std::string& value) {
    const std::u16string key = Utf8ToUtf16(name);
    std::vector<VersionBlock*> tables = StringTables(root);
    if (tables.empty()) {
        // U.S. English, Unicode: what a table without a language would be read as.
        VersionBlock info{u"StringFileInfo", true, {}, {VersionBlock{u"040904B0", true, {}, {}}}};
        root.children.insert(root.children.begin(), std::move(info));
        // Collected again, as the insertion may have moved the blocks and the first list was empty
        // anyway.
        tables = StringTables(root);
    }
    // Each table gets the value, so the text is the same whichever language a reader picks.
    for (VersionBlock* table : tables) {
        VersionBlock* found = nullptr;
        for (VersionBlock& entry : table->children) {
            if (entry.key == key) found = &entry;
        }
        if (!found) {
            table->children.push_back(VersionBlock{key, true, {}, {}});
            // Taken only after the push, which may move the entries.
            found = &table->children.back();
        }
        found->text = true;
        found->value = TextValue(Utf8ToUtf16(value));
    }
}

std::string VersionString(const VersionBlock& root, const std::string& name) {
    const std::u16string key = Utf8ToUtf16(name);
    // The first table that has the name decides. An empty result can mean a missing name or an
    // empty value.
    for (const VersionBlock* table : StringTables(root)) {
        for (const VersionBlock& entry : table->children) {
            if (entry.key == key) return Utf16ToUtf8(ValueText(entry.value));
        }
    }
    return "";
}

bool ParseVersionNumber(const std::string& text, std::array<std::uint16_t, 4>& version, std::string& error) {
    // Parts not given stay 0, so `4.1` becomes 4.1.0.0. On failure the parts before the wrong one
    // are already written.
    version = {0, 0, 0, 0};
    std::size_t index = 0, at = 0;
    for (;;) {
        const std::size_t dot = text.find('.', at);
        const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        char* end = nullptr;
        errno = 0;
        const unsigned long number = std::strtoul(part.c_str(), &end, 10);
        // The index test comes before the store below and so keeps a fifth number out of the
        // array. An empty part catches `4..1` and a trailing dot, and the digit test refuses the
        // signs and leading spaces that strtoul would take.
        if (index == 4 || part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            errno != 0 || number > 0xFFFF) {
            error = "--version-number \"" + text + "\": one to four numbers 0..65535 with dots between, as 4.0.1.0";
            return false;
        }
        version[index++] = static_cast<std::uint16_t>(number);
        if (dot == std::string::npos) return true;
        at = dot + 1;
    }
}

std::string VersionNumberText(const std::array<std::uint16_t, 4>& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Stays U+FFFD unless a valid sequence is decoded, so malformed input is replaced and
        // never stops the conversion.
        std::uint32_t code = 0xFFFD;
        std::size_t length = 1;
        if (byte < 0x80) {
            code = byte;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
        }
        if (length > 1) {
            bool valid = i + length <= text.size();
            // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three
            // and 0x07 for four.
            std::uint32_t value = byte & (0x7F >> length);
            for (std::size_t k = 1; valid && k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                valid = (next & 0xC0) == 0x80;
                value = value << 6 | (next & 0x3F);
            }
            // Indexed by sequence length, the least code that needs that many bytes. It refuses
            // overlong forms: C0 80 decodes to 0, below 0x80.
            static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (valid && value >= kSmallest[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                code = value;
            } else {
                // Only the lead byte is skipped, so a good character right after a broken sequence
                // is still read.
                length = 1;
            }
        }
        if (code >= 0x10000) {
            // Codes above 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
            // gives D83D and DE00.
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        // Only a high surrogate followed by a low one is joined, and `++i` then consumes the
        // second unit. A lone surrogate is written as three bytes, which Utf8ToUtf16 does not
        // accept back.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}
