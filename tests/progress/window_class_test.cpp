// The window class as registered in this process.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "progress/progress.h"

namespace {

// Registers the progress window's class in the test process itself, once with an icon id and once
// with 0, and reads it back from Windows to check its fields.
struct ClassCase {
    const char* name;
    WORD iconId;
    bool hasIcons;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ClassCase& c, std::ostream* out) { *out << c.name; }

class WindowClass : public testing::TestWithParam<ClassCase> {};

TEST_P(WindowClass, IsRegisteredWithItsStyleBrushAndIcons) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    // A class left registered under this name would make the new registration fail, and the checks
    // would then read the old one.
    UnregisterClassA("AniProgressClass", module);
    RegisterProgressWindowClass(module, GetParam().iconId);

    WNDCLASSEXA registered{};
    // GetClassInfoEx needs the structure's size set beforehand.
    registered.cbSize = sizeof registered;
    ASSERT_TRUE(GetClassInfoExA(module, "AniProgressClass", &registered));
    EXPECT_EQ(registered.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(registered.cbClsExtra, 0);
    EXPECT_EQ(registered.cbWndExtra, 0);
    EXPECT_EQ(registered.hCursor, nullptr);
    EXPECT_EQ(registered.lpszMenuName, nullptr);
    // Windows takes a system colour plus 1 in place of a brush handle.
    EXPECT_EQ(registered.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    EXPECT_EQ(registered.hIcon != nullptr, GetParam().hasIcons);
    EXPECT_EQ(registered.hIconSm != nullptr, GetParam().hasIcons);
    UnregisterClassA("AniProgressClass", module);
}

// Id 0 expects both icon handles to be null.
INSTANTIATE_TEST_SUITE_P(Cases, WindowClass,
                         testing::Values(ClassCase{"WithIconOne", 1, true}, ClassCase{"WithoutIcon", 0, false}),
                         [](const testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.name); });

}  // namespace
