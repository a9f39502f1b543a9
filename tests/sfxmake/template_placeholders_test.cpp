// Which "%NAME%" words of a template the launcher would hand to setup unexpanded: its own four
// only when spelt exactly, and never a stray '%' that names nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/template_placeholders.h"

TEST(TemplatePlaceholders, NamesTheLauncherDoesNotExpand) {
    const struct {
        std::string commandTemplate;
        std::vector<std::string> unexpanded;
    } cases[] = {
        {"/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%", {}},
        {"%SFXNAME% %SRCPATH% %TMPPATH% %CMDLINE%", {}},
        {"/lang %LANG% /dir \"%TMPPATH%\"", {"%LANG%"}},
        {"%tmppath% %CmdLine%", {"%tmppath%", "%CmdLine%"}},
        {"%A% %B% %A%", {"%A%", "%B%"}},
        {"%PROGRAM_FILES2%", {"%PROGRAM_FILES2%"}},
        {"50% or %X%", {"%X%"}},
        {"100%% %%TMPPATH%", {}},
        {"% TMPPATH %", {}},
        {"%A-B% %", {}},
        {"%", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(UnexpandedPlaceholders(c.commandTemplate), c.unexpanded) << c.commandTemplate;
}
