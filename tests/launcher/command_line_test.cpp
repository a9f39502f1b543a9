// The launcher's texts: switches, the setup command line, the autorun arguments, the exit-code
// mapping and the error box.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/autorun.h"
#include "launcher/command_line_tail.h"
#include "launcher/error_box.h"
#include "launcher/launcher_text.h"
#include "launcher/module_paths.h"
#include "launcher/msi_exit_code.h"
#include "launcher/setup_command_line.h"
#include "launcher/setup_run.h"
#include "launcher/switches.h"
#include "launcher/text_search.h"

// Bytes from 0x80 up are letters of the name, never white space: "\xE9" is cp1252's e acute, and
// "\x83\x5C\x83\x74\x83\x67\x95\x5C" is cp932's four-letter folder name whose first and last
// trail bytes are backslashes.
TEST(CommandLineTail, NameAndTheWhiteSpaceAfterItSkipped) {
    struct Case {
        const char* commandLine;
        const char* tail;
    };
    const std::vector<Case> cases = {
        {"setup.exe /silent", "/silent"},
        {"\"C:\\My Files\\setup.exe\" /silent", "/silent"},
        {"\"C:\\My Files\\setup.exe\"/silent", "/silent"},
        {"C:\\Users\\Jos\xE9\\Downloads\\setup.exe /silent", "/silent"},
        {"C:\\\xE9\xE8\\setup.exe /silent", "/silent"},
        {"\"C:\\Users\\Jos\xE9\\setup.exe\" /silent", "/silent"},
        {"C:\\\x83\x5C\x83\x74\x83\x67\x95\x5C\\setup.exe /silent", "/silent"},
        {"\"C:\\\x83\x5C\x83\x74\x83\x67\x95\x5C\\setup.exe\" /silent", "/silent"},
        {"setup.exe \xE9t\xE9", "\xE9t\xE9"},
        {"setup.exe\t\t/silent", "/silent"},
        {"setup.exe \t /a\tb ", "/a\tb "},
        {"setup.exe", ""},
        {"setup.exe   ", ""},
        {"\"C:\\My Files\\setup.exe\"", ""},
        {"", ""},
        {"\"C:\\My Files\\setup.exe /silent", ""},
        {"C:\\a\"b c\"\\setup.exe /x", "c\"\\setup.exe /x"},
        {"\"\"", ""},
        {"\"\" /x", "/x"},
        {"\"\"\"", "\""},
        {"\"\"\"\" /x", "\"\" /x"},
    };
    for (const Case& c : cases) EXPECT_STREQ(CommandLineTail(c.commandLine), c.tail) << c.commandLine;
}

TEST(Switches, SubstringCaseSensitive) {
    struct Case {
        const char* tail;
        const char* name;
        bool given;
    };
    const std::vector<Case> cases = {
        {"/silent", "/silent", true},      {"/SILENT", "/silent", false},   {"/Silent", "/silent", false},
        {"/silentX", "/silent", true},     {"/msiexec", "/msi", true},      {"x /verysilent", "/silent", false},
        {"", "/msi", false},               {"/lang /Autorun", "/Autorun", true}, {"/autorun", "/Autorun", false},
        {"a/oem", "/oem", true},           {"/oe", "/oem", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasSwitch(c.tail, c.name), c.given) << c.tail << " " << c.name;
}

TEST(Switches, ReadOnceIntoTheirStruct) {
    struct Case {
        const char* tail;
        bool quiet;
        bool msi;
        bool autorun;
    };
    const std::vector<Case> cases = {
        {"", false, false, false},           {"/oem", true, false, false},       {"/msi", true, true, false},
        {"/silent", true, false, false},     {"/verysilent", true, false, false}, {"/Autorun", false, false, true},
        {"/Autorun /msi", true, true, true}, {"/SILENT /autorun", false, false, false},
    };
    for (const Case& c : cases) {
        const Switches switches = ParseSwitches(c.tail);
        EXPECT_EQ(switches.quiet, c.quiet) << c.tail;
        EXPECT_EQ(switches.msi, c.msi) << c.tail;
        EXPECT_EQ(switches.autorun, c.autorun) << c.tail;
    }
}

TEST(Placeholders, Expand) {
    struct Case {
        std::string text;
        const char* placeholder;
        const char* value;
        std::string expanded;
    };
    const std::vector<Case> cases = {
        {"a %X% b %X%", "%X%", "v", "a v b v"},
        {"%X%%X%", "%X%", "", ""},
        {"none", "%X%", "v", "none"},
        {"a %X%", nullptr, "v", "a %X%"},
        {"a %X%", "%X%", nullptr, "a %X%"},
        {"a %X%", "%X%", "%X%", "a %X%"},
        // A value holding its own placeholder is inserted once per occurrence, never re-expanded.
        {"%CMDLINE% %CMDLINE%", "%CMDLINE%", "a%CMDLINE%", "a%CMDLINE% a%CMDLINE%"},
        // Text already holding the whole value is turned back first: expanding twice is expanding once.
        {"a%CMDLINE% %CMDLINE%", "%CMDLINE%", "a%CMDLINE%", "a%CMDLINE% a%CMDLINE%"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ExpandPlaceholder(text, c.placeholder, c.value);
        EXPECT_EQ(text, c.expanded) << c.text;
    }
}

TEST(SetupCommandLine, Build) {
    struct Case {
        std::string commandTemplate;
        std::string sfxName;
        const char* tail;
        std::string commandLine;
    };
    const char* kTemplate = "/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%";
    const std::vector<Case> cases = {
        {kTemplate, "", "/silent",
         "/sfx /sfxstorage \"D:\\TEMP\\_qx_sfx.tm~a04217\" /silent /srcpath \"D:\\DOWNLO~1\" /sfxname \"\""},
        {kTemplate, "", "", "/sfx /sfxstorage \"D:\\TEMP\\_qx_sfx.tm~a04217\"  /srcpath \"D:\\DOWNLO~1\" /sfxname \"\""},
        {"plain", "Demo", "x", "plain /srcpath \"D:\\DOWNLO~1\" /sfxname \"Demo\""},
        // What the user types reaches setup unexpanded; a "%CMDLINE%" in the name is expanded.
        {"%CMDLINE%", "", "%SFXNAME%", "%SFXNAME% /srcpath \"D:\\DOWNLO~1\" /sfxname \"\""},
        {"%CMDLINE%", "", "%CMDLINE%", "%CMDLINE% /srcpath \"D:\\DOWNLO~1\" /sfxname \"\""},
        {"", "n %CMDLINE%", "t", " /srcpath \"D:\\DOWNLO~1\" /sfxname \"n t\""},
        // Any other name, or one of the four in another letter case, reaches setup as written.
        {"/lang %LANG% %tmppath% \"%TMPPATH%\"", "", "t",
         "/lang %LANG% %tmppath% \"D:\\TEMP\\_qx_sfx.tm~a04217\" /srcpath \"D:\\DOWNLO~1\" /sfxname \"\""},
        {"/from \"%SRCPATH%\" %CMDLINE%", "Product 4.0", "/x",
         "/from \"D:\\DOWNLO~1\" /x /srcpath \"D:\\DOWNLO~1\" /sfxname \"Product 4.0\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildSetupCommandLine(c.commandTemplate, c.sfxName, "D:\\DOWNLO~1", "D:\\TEMP\\_qx_sfx.tm~a04217", c.tail),
                  c.commandLine)
            << c.commandTemplate << " | " << c.tail;
    }
}

TEST(Autorun, ArgumentsOfTheCopy) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"/Autorun /silent", " /silent"},
        {"/Autorun  /silent", "  /silent"},
        {"/Autorun", ""},
        {"/lang /Autorun", ""},
        {"/AutorunX /a b", " /a b"},
        // The switch's own eight characters are skipped wherever it stands, so the copy never gets
        // "/Autorun" again and starts no copy of its own.
        {"/silent /Autorun", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AutorunArguments(c.first), c.second) << c.first;
    EXPECT_EQ(ComposeCommandLine("C:\\w\\setup.exe", AutorunArguments("/Autorun /silent")), "\"C:\\w\\setup.exe\"  /silent");
    EXPECT_EQ(ComposeCommandLine("C:\\w\\setup.exe", AutorunArguments("/Autorun")), "\"C:\\w\\setup.exe\" ");
    EXPECT_EQ(ComposeCommandLine("C:\\w\\setup.exe", nullptr), "\"C:\\w\\setup.exe\"");
}

TEST(MsiMapping, ExitCodes) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {0, 0},         {0x20000000u, 0},  {1223, 1602},        {5, 1603},         {1006, 1603},
        {0x20000010u, 1603}, {0xFFFFFFFFu, 1603}, {1602, 1603},     {0x20000012u, 1603},
    };
    for (const auto& c : cases) EXPECT_EQ(MapExitCodeForMsi(c.first), c.second) << c.first;
}

std::string Narrow(const WideText& wide) {
    std::string narrow;
    for (std::size_t i = 0; i < wide.size(); ++i) narrow += static_cast<char>(wide.c_str()[i]);
    return narrow;
}

// A maker's format: the placeholders in any order, "%%" a percent sign, and nothing else expanded;
// a '%' that a check would have refused is shown as it stands, never handed to a formatting call.
TEST(ErrorBox, MakersFormat) {
    struct Case {
        const wchar_t* format;
        Status status;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {L"%s: %d (%08X)", 5, "stage: 5 (00000005)"},
        {L"%08X/%d %s", 0x80000000u, "80000000/-2147483648 stage"},
        {L"100%% %d%08X%s", 0, "100% 000000000stage"},
        {L"%s%d%08X", 0x2000000Bu, "stage5368709232000000B"},
        {L"%n %x %08x %S %d", 1, "%n %x %08x %S 1"},
        {L"ends in %", 1, "ends in %"},
    };
    WideText stage;
    stage.AppendAscii("stage");
    for (const Case& c : cases) {
        WideText text;
        const ErrorValues values{c.status, stage};
        ExpandText(c.format, wcslen(c.format), &values, text);
        EXPECT_EQ(Narrow(text), c.expected) << c.expected;
    }
}

TEST(ErrorBox, Text) {
    const std::vector<std::tuple<Status, LaunchStage, std::string>> cases = {
        {1006, StageOpen,
         "An error 1006 (000003EE) has occured.\nLast performed operation was:\nopening the self-extract archive\n\n"
         "Try to download setup file again.\nIf you use Internet Explorer, clear it's cache before downloading:\n"
         "Start->Control Panel->Internet Options and Delete Temporary Internet Files.\n\n"},
        {0xFFFFFFFFu, StageOpen, "An error -1 (FFFFFFFF) has occured."},
        {82, StageExtractMain, "An error 82 (00000052) has occured.\nLast performed operation was:\nextracting main exe\n\n"},
        {112, StageExtractFiles, "An error 112 (00000070) has occured.\nLast performed operation was:\nextracting files\n\n"},
        {2, StageSpawn, "An error 2 (00000002) has occured.\nLast performed operation was:\nspawning\n\n"},
    };
    // The test program has no string table: every text is the built-in one, whatever the language.
    for (const auto& c : cases) {
        WideText wide;
        ComposeErrorText(std::get<0>(c), std::get<1>(c), wide);
        const std::string text = Narrow(wide);
        EXPECT_EQ(text.substr(0, std::get<2>(c).size()), std::get<2>(c));
    }
}

TEST(ModulePaths, LastBackslash) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"D:\\setup.exe", 2}, {"setup.exe", -1}, {"C:\\a\\b\\", 6}, {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(LastBackslash(c.first), c.second) << c.first;
}

// Under a double-byte code page a byte that is the second half of a character is not the letter
// it looks like: 0x83 0x43 is one katakana letter, not 0x83 then "C", and 0x83 0x5C is another,
// not a backslash. Discovered with the rest, these skip unless the process runs under cp932; the
// tree also runs them in a Japanese locale (launcher_texts_in_cp932), where they must not skip.
bool RunsUnderCp932() {
    if (GetACP() == 932) return true;
    char expected[8] = {};
    GetEnvironmentVariableA("SFX_EXPECT_ACP", expected, sizeof expected);
    EXPECT_STRNE(expected, "932") << "the process runs under code page " << GetACP() << ", not 932";
    return false;
}

TEST(DoubleByteCodePage, SearchesMatchOnlyWhereACharacterStarts) {
    if (!RunsUnderCp932()) GTEST_SKIP() << "needs the cp932 code page";
    const struct {
        const char* text;
        const char* needle;
        std::ptrdiff_t at;
    } searches[] = {
        {"\x83\x43:\\x", "C:\\x", -1},
        {"\x83\x43:\\x C:\\x", "C:\\x", 6},
        {"\x83\x5C", "\\", -1},
    };
    for (const auto& row : searches) EXPECT_EQ(FindSubstring(row.text, row.needle), row.at) << row.text;
    const std::vector<std::pair<const char*, int>> backslashes = {
        {"C:\\\x83\x5C", 2}, {"C:\\\x83\x5C\\setup.exe", 5}, {"\x95\x5C", -1},
    };
    for (const auto& c : backslashes) EXPECT_EQ(LastBackslash(c.first), c.second) << c.first;
}

TEST(ModulePaths, FolderAndOwnName) {
    struct Case {
        const char* modulePath;
        const char* sourceFolder;
        const char* ownFileName;
    };
    const std::vector<Case> cases = {
        {"D:\\setup.exe", "D:", "setup.exe"},
        {"C:\\Users\\a\\Downloads\\dremo-setup.exe", "C:\\Users\\a\\Downloads", "dremo-setup.exe"},
        {"setup.exe", "setup.exe", ""},
    };
    for (const Case& c : cases) {
        ModulePaths paths{};
        std::strcpy(paths.modulePath, c.modulePath);
        SplitModulePath(paths);
        EXPECT_STREQ(paths.sourceFolder, c.sourceFolder) << c.modulePath;
        EXPECT_STREQ(paths.ownFileName, c.ownFileName) << c.modulePath;
    }
}
