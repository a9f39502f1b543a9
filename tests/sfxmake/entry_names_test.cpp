#include "entry_names.h"

#include <gtest/gtest.h>

namespace {
TEST(EntryNames, OnlyNamesEveryWindowsCanUnpack) {
    struct Case {
        std::string name;
        const char* refusal;  // null: accepted
    };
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
        {std::string(260, 'a'), "longer than"},
        {"tab\there", "printable ASCII"},
        {"caf\xc3\xa9.txt", "printable ASCII"},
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
    };
    for (const Case& c : cases) {
        std::string error;
        const bool accepted = CheckEntryName(c.name, error);
        if (!c.refusal) {
            EXPECT_TRUE(accepted) << c.name << ": " << error;
        } else {
            EXPECT_FALSE(accepted) << c.name;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
        }
    }
    EXPECT_EQ(FoldedName("ReadMe.TXT"), "readme.txt");
}
}  // namespace
