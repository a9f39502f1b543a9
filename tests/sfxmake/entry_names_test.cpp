/*
 * Checks which archive entry names CheckEntryName accepts and what it says when it refuses one.
 * The first test walks its own table, which pairs a name with a fragment of the expected error;
 * the second walks the shared support table and compares the verdict alone. A failed EXPECT lets
 * the loop go on, so one bad row does not hide later ones.
 */
#include "archive/entry_names.h"

#include <gtest/gtest.h>

#include "../support/entry_name_cases.h"

namespace {
TEST(EntryNames, OnlyNamesEveryWindowsCanUnpack) {
    struct Case {
        std::string name;
        const char* refusal;  // null: accepted
    };
    // Some rows settle which rule answers: "COM1 " must report its trailing space, not the device,
    // while in "CON .txt" the space before the dot must not hide CON. "setup.ovr2" beside
    // "SETUP.OVR" shows that merely starting with a refused name is allowed.
    const std::vector<Case> cases = {
        {"setup.exe", nullptr},
        {"Product 4.0 package.bin", nullptr},
        {".hidden", nullptr},
        {"setup.ovr2", nullptr},
        {"console.txt", nullptr},
        {"", "not a plain file name"},
        {".", "not a plain file name"},
        {"..", "not a plain file name"},
        {"sub/file.txt", "not a plain file name"},
        {"sub\\file.txt", "not a plain file name"},
        {"C:file.txt", "not a plain file name"},
        // The most a Windows path allows under a short folder, and one more.
        {std::string(259, 'a'), nullptr},
        {std::string(260, 'a'), "longer than"},
        {"tab\there", "cannot hold"},
        {"caf\xc3\xa9.txt", "printable ASCII"},
        {"del\x7f.txt", "printable ASCII"},
        {"tilde~.txt", nullptr},
        {"what?.txt", "cannot hold"},
        {"a*b", "cannot hold"},
        {"quote\".txt", "cannot hold"},
        {"trailing.", "trailing dot"},
        {"trailing ", "trailing dot"},
        {"SETUP.OVR", "writes a file of that name"},
        {"dremo.setup", "writes a file of that name"},
        {"CON", "a device name"},
        {"nul.txt", "device name"},
        {"Com1.log", "device name"},
        {"COM1 ", "trailing dot"},
        {"CON .txt", "device name"},
        {"conin$", "device name"},
        {"CONOUT$.txt", "device name"},
        {"Clock$", "device name"},
        {"DREMO~1.SET", "short alias"},
    };
    for (const Case& c : cases) {
        std::string error;
        const bool accepted = CheckEntryName(c.name, error);
        if (!c.refusal) {
            EXPECT_TRUE(accepted) << c.name << ": " << error;
        } else {
            EXPECT_FALSE(accepted) << c.name;
            // Matching a fragment leaves the rest of the wording free, yet a refusal by the wrong
            // rule still fails.
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
        }
    }
    EXPECT_EQ(FoldedName("ReadMe.TXT"), "readme.txt");
}

// The table holds only printable ASCII names where it accepts, so both programs agree on all of it.
TEST(EntryNames, SameVerdictAsTheLauncher) {
    for (const EntryNameCase& c : EntryNameCases()) {
        std::string error;
        EXPECT_EQ(CheckEntryName(c.name, error), c.accepted) << c.name << ": " << error;
    }
}
}  // namespace
