// Messages files: the texts, sections and escapes read, and every file refused with one line that
// names the file, the line and the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/launcher_texts.h"
#include "stub/messages_file.h"

namespace {

Bytes Content(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(MessagesFile, ReadsSectionsTextsAndEscapes) {
    const std::string file =
        "\xEF\xBB\xBF# Acme\r\n"
        "[default]\r\n"
        "ErrorCaption = \t Acme Tool Setup \t\r\n"
        "; another comment\n"
        "\n"
        "[de]\n"
        "ErrorText = Fehler %d (%08X)\\n%s\\t100%% \\\\ fertig\n"
        "[ja-JP]\n"
        "StageOpen = アーカイブを開いています\n"
        "[0x0c07]\n"
        "ProgressTitle = Österreich\n"
        "[2055]\n"
        "ProgressTitle = Schweiz\n"
        // A Windows spelling of a tag; a hex id with a capital X; the last code point, whose low
        // surrogate is the last one; the longest text a string table holds.
        "[pt_BR]\n"
        "StageSpawn = iniciando \xF4\x8F\xBF\xBF\n"
        "[0X0C0A]\n"
        "ProgressTitle = " + std::string(65535, 'x');
    std::vector<MessageTable> tables;
    std::string error;
    ASSERT_TRUE(ParseMessagesFile("m.txt", Content(file), tables, error)) << error;
    ASSERT_EQ(tables.size(), 7u);
    const std::vector<std::uint16_t> languages = {0, 0x0007, 0x0411, 0x0C07, 0x0807, 0x0416, 0x0C0A};
    for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(tables[i].language, languages[i]) << i;
    EXPECT_EQ(tables[0].texts[SFX_TEXT_ERROR_CAPTION], u"Acme Tool Setup");
    EXPECT_EQ(tables[1].texts[SFX_TEXT_ERROR_FORMAT], u"Fehler %d (%08X)\n%s\t100%% \\ fertig");
    EXPECT_EQ(tables[2].texts[SFX_TEXT_STAGE_OPEN], u"アーカイブを開いています");
    EXPECT_EQ(tables[3].texts[SFX_TEXT_PROGRESS_TITLE], u"Österreich");
    EXPECT_EQ(tables[4].texts[SFX_TEXT_PROGRESS_TITLE], u"Schweiz");
    EXPECT_EQ(tables[5].texts[SFX_TEXT_STAGE_SPAWN], u"iniciando \xDBFF\xDFFF");
    EXPECT_EQ(tables[6].texts[SFX_TEXT_PROGRESS_TITLE], std::u16string(65535, u'x'));
    for (std::size_t id = 0; id < 16; ++id) {
        if (id != SFX_TEXT_ERROR_CAPTION) {
            EXPECT_TRUE(tables[0].texts[id].empty()) << id;
        }
    }
}

TEST(MessagesFile, RefusesWithFileLineAndReason) {
    struct Case {
        const char* name;
        std::string file;
        const char* error;  // the whole message
    };
    const std::string longText(65536, 'x');
    const std::vector<Case> cases = {
        {"other percent sequence", "[de]\nErrorText = %d %08X %s %x\n",
         "m.txt:2: ErrorText: a '%' that is none of %d, %08X, %s and %%"},
        {"printf width", "[de]\nErrorText = %d %8X %s\n", "m.txt:2: ErrorText: a '%' that is none of %d, %08X, %s and %%"},
        {"pointer", "[de]\nErrorText = %d %08X %s %p\n", "m.txt:2: ErrorText: a '%' that is none of %d, %08X, %s and %%"},
        {"missing placeholder", "[default]\nErrorText = error %d: %s\n",
         "m.txt:2: ErrorText: ErrorText must hold each of %d, %08X and %s"},
        {"missing step placeholder", "[default]\nErrorText = error %d (%08X)\n",
         "m.txt:2: ErrorText: ErrorText must hold each of %d, %08X and %s"},
        {"repeated placeholder", "[default]\nErrorText = %d %08X %s %s\n",
         "m.txt:2: ErrorText: a placeholder given twice (each of %d, %08X and %s once)"},
        {"placeholder in a caption", "[default]\nErrorCaption = Setup %s\n",
         "m.txt:2: ErrorCaption: a '%' other than %% (this text has no placeholders)"},
        {"lone percent", "[default]\nProgressTitle = 100%\n",
         "m.txt:2: ProgressTitle: a '%' other than %% (this text has no placeholders)"},
        {"unknown name", "[default]\nErrorTitle = x\n", "m.txt:2: unknown name \"ErrorTitle\" (see sfxmake help messages)"},
        {"unknown language", "[default]\n[xx-YY]\n",
         "m.txt:2: unknown language \"xx-YY\" (a tag such as de or ja-JP, or a Windows language id such as 0x0407)"},
        {"language id 0", "[0x0000]\n",
         "m.txt:1: unknown language \"0x0000\" (a tag such as de or ja-JP, or a Windows language id such as 0x0407)"},
        {"language id of no primary language", "[0x0400]\n",
         "m.txt:1: unknown language \"0x0400\" (a tag such as de or ja-JP, or a Windows language id such as 0x0407)"},
        {"language id too large", "[0x10407]\n",
         "m.txt:1: unknown language \"0x10407\" (a tag such as de or ja-JP, or a Windows language id such as 0x0407)"},
        {"language twice", "[de]\n[0x0007]\n", "m.txt:2: a second section for the language of [0x0007]"},
        {"empty text", "[de]\nErrorCaption =   \n",
         "m.txt:2: ErrorCaption is empty (leave the line out to keep the default text)"},
        {"name twice", "[de]\nErrorCaption = a\nErrorCaption = b\n", "m.txt:3: ErrorCaption given twice in this section"},
        {"too long", "[de]\nErrorCaption = " + longText + "\n",
         "m.txt:2: ErrorCaption is longer than a string table holds (65535 UTF-16 units)"},
        {"malformed UTF-8", "[de]\nErrorCaption = Gr\xFC\xDF" "e\n", "m.txt:2: not UTF-8 text"},
        {"a surrogate encoded as UTF-8", "[de]\nErrorCaption = \xED\xA0\x80\n", "m.txt:2: not UTF-8 text"},
        {"unknown escape", "[de]\nErrorCaption = a\\x\n", "m.txt:2: a backslash that starts no \\n, \\t or \\\\"},
        {"text before a section", "ErrorCaption = a\n", "m.txt:1: a text before the first [section]"},
        {"no equals sign", "[de]\nErrorCaption\n", "m.txt:2: not NAME = TEXT, a [section] or a comment"},
        {"section unclosed", "[de\n", "m.txt:1: a section name without its closing ']'"},
        {"NUL byte", std::string("[de]\nErrorCaption = a\0b\n", 24), "m.txt:2: a NUL byte"},
        {"no section", "# nothing\n", "m.txt: no [section] with texts"},
    };
    for (const Case& c : cases) {
        std::vector<MessageTable> tables;
        std::string error;
        EXPECT_FALSE(ParseMessagesFile("m.txt", Content(c.file), tables, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(tables.empty()) << c.name;
    }
}

}  // namespace
