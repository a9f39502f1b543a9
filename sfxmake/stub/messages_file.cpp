/*
 * Parses a UTF-8 messages file into one table of launcher texts per language, and writes the help
 * on its format. ParseMessagesFile cuts the content into lines, checks their encoding and feeds
 * them in order to a Parser, which remembers the section it is in. A section line opens a new
 * table; a text line is looked up, unescaped, converted to UTF-16, checked for placeholders and
 * stored. The first problem ends the parse with path, line number and reason, and no tables are
 * handed over.
 */
#include "stub/messages_file.h"

#include <algorithm>

#include "common/launcher_texts.h"
#include "stub/language_tags.h"
#include "stub/version_info.h"

namespace {

// A string table holds each string's length in 16 bits.
constexpr std::size_t kMaxTextUnits = 0xFFFF;

// Only spaces and tabs are cut; a text of nothing else gives an empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The match is exact, upper and lower case included; null means an unknown name.
const LauncherText* FindText(const std::string& name) {
    for (const LauncherText& text : kLauncherTexts) {
        if (name == text.name) return &text;
    }
    return nullptr;
}

// Works from left to right and consumes each escape whole, so two backslashes followed by n give
// one backslash and the letter n, not a line break. On false `out` holds a partial text and must
// not be used.
bool Unescaped(const std::string& text, std::string& out, std::string& reason) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end gets 0 here and is refused like any unknown escape.
        const char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (next != 'n' && next != 't' && next != '\\') {
            reason = "a backslash that starts no \\n, \\t or \\\\";
            return false;
        }
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
    }
    return true;
}

// `isFormat` changes only the wording for a stray percent sign, since only the format text may
// hold placeholders.
const char* ProblemText(TextProblem problem, bool isFormat) {
    switch (problem) {
    case TextProblem::UnknownPercent:
        return isFormat ? "a '%' that is none of %d, %08X, %s and %%" : "a '%' other than %% (this text has no placeholders)";
    case TextProblem::MissingPlaceholder: return "ErrorText must hold each of %d, %08X and %s";
    case TextProblem::RepeatedPlaceholder: return "a placeholder given twice (each of %d, %08X and %s once)";
    case TextProblem::None: break;
    }
    return "";
}

// Must be fed the lines in file order, because a text belongs to the section opened last. It
// writes straight into the caller's vector, which has to outlive it.
class Parser {
public:
    explicit Parser(std::vector<MessageTable>& tables) : tables_(tables) {}

    // Blank lines and comments succeed without effect. Each failing path must set `reason`, as the
    // caller goes by that text and not by the result.
    bool Line(const std::string& raw, std::string& reason) {
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') return true;
        if (trimmed[0] == '[') return Section(trimmed, reason);
        if (!current_) {
            reason = "a text before the first [section]";
            return false;
        }
        // The first equals sign splits the line, so the text itself may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            reason = "not NAME = TEXT, a [section] or a comment";
            return false;
        }
        const std::string name = Trimmed(line.substr(0, equals));
        const LauncherText* known = FindText(name);
        if (!known) {
            reason = "unknown name \"" + name + "\" (see sfxmake help messages)";
            return false;
        }
        std::u16string& slot = current_->texts[known->id];
        // An empty slot means not given yet. This holds because empty texts are refused below, so
        // a stored one is never empty.
        if (!slot.empty()) {
            reason = name + " given twice in this section";
            return false;
        }
        std::string text;
        // Trimmed before unescaping, so a tab or line break written as an escape at either end of
        // the text survives.
        if (!Unescaped(Trimmed(line.substr(equals + 1)), text, reason)) return false;
        if (text.empty()) {
            reason = name + " is empty (leave the line out to keep the default text)";
            return false;
        }
        const std::u16string wide = Utf8ToUtf16(text);
        // Counted in UTF-16 units after conversion, as the table counts them; a character outside
        // the basic plane takes two.
        if (wide.size() > kMaxTextUnits) {
            reason = name + " is longer than a string table holds (65535 UTF-16 units)";
            return false;
        }
        const bool isFormat = known->id == SFX_TEXT_ERROR_FORMAT;
        const TextProblem problem = CheckText(wide.data(), wide.size(), isFormat);
        if (problem != TextProblem::None) {
            reason = name + ": " + ProblemText(problem, isFormat);
            return false;
        }
        // Stored only after every check has passed.
        slot = wide;
        return true;
    }

private:
    bool Section(const std::string& line, std::string& reason) {
        // The line is trimmed and starts with a bracket, so back() has a character to return. A
        // lone opening bracket fails here; an empty pair gets through and fails as an unknown
        // language.
        if (line.back() != ']') {
            reason = "a section name without its closing ']'";
            return false;
        }
        const std::string tag = Trimmed(line.substr(1, line.size() - 2));
        std::uint16_t language = 0;
        // [default] keeps the id 0. LanguageIdFromTag refuses 0, so no other tag can claim the
        // default table.
        if (tag != "default" && !LanguageIdFromTag(tag, language)) {
            reason = "unknown language \"" + tag + "\" (a tag such as de or ja-JP, or a Windows language id such as 0x0407)";
            return false;
        }
        // Compared by id and not by spelling: [nb] after [no] is a second section, since both are
        // 0x14.
        for (const MessageTable& table : tables_) {
            if (table.language == language) {
                reason = "a second section for the language of [" + tag + "]";
                return false;
            }
        }
        tables_.push_back(MessageTable{language, {}});
        // Taken afresh after each push_back, which may move the tables and leave an older pointer
        // dangling.
        current_ = &tables_.back();
        return true;
    }

    std::vector<MessageTable>& tables_;
    MessageTable* current_ = nullptr;
};

}  // namespace

bool ParseMessagesFile(const std::string& path, const Bytes& content, std::vector<MessageTable>& tables,
                       std::string& error) {
    tables.clear();
    std::string text(content.begin(), content.end());
    // Drops a leading UTF-8 byte order mark, which would otherwise stick to the first line and
    // hide its bracket or comment sign.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    Parser parser(tables);
    std::size_t number = 0;
    // `at` may equal the size, so a file that ends in a line break gives one last empty line,
    // which the parser accepts. A last line without a break ends at the text's size.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        ++number;
        std::string reason;
        if (!IsUtf8(line)) reason = "not UTF-8 text";
        if (line.find('\0') != std::string::npos) reason = "a NUL byte";
        // Only a line that passed both checks reaches the parser, so the conversion to UTF-16 gets
        // valid UTF-8.
        if (reason.empty()) parser.Line(line, reason);
        if (!reason.empty()) {
            error = path + ":" + std::to_string(number) + ": " + reason;
            // Sections read before the bad line are dropped, so the caller does not get half a
            // file.
            tables.clear();
            return false;
        }
        at = end + 1;
    }
    // Reached by an empty file or one of blanks and comments; a text ahead of its section has
    // already failed with its line number.
    if (tables.empty()) {
        error = path + ": no [section] with texts";
        return false;
    }
    return true;
}

// The names and tags come from the same tables the parser uses, so a new entry there appears in
// the help without a change here.
std::string MessagesHelp() {
    std::string help =
        "A messages file (--messages FILE, UTF-8) sets the launcher's texts, per language:\n\n"
        "    [default]\n    ErrorCaption = Acme Tool Setup\n    [de]\n    ErrorCaption = Acme Tool Installation\n\n"
        "Sections: [default] (where no table of the user's language is), a language ([de]: every German),\n"
        "a language and region ([de-AT], [ja-JP]) or a Windows language id ([0x0c07], [3079]). The launcher\n"
        "takes the table of the user's interface language, then of its primary language, then the default;\n"
        "a text a section leaves out is the default section's, else the launcher's own.\n"
        "NAME = TEXT: the text trimmed of blanks, \\n a line break, \\t a tab, \\\\ a backslash, %% a percent\n"
        "sign; ErrorText holds %d, %08X and %s once each, no other text any placeholder.\n\nNames:\n";
    for (const LauncherText& text : kLauncherTexts) help += "  " + std::string(text.name) + ": " + text.shownAs + "\n";
    help += "\nLanguage tags:";
    // "Language tags:" is 14 characters long. Each tag adds its length and one blank, and a tag
    // that would pass column 100 starts a new line indented by two.
    std::size_t column = 14;
    for (const std::string& tag : KnownLanguageTags()) {
        if (column + tag.size() + 1 > 100) {
            help += "\n ";
            column = 1;
        }
        help += " " + tag;
        column += tag.size() + 1;
    }
    return help + "\n";
}
