#pragma once
#include <string>
#include <vector>

// The "%NAME%" words of a setup command-line template that the launcher leaves as they are: it
// expands only "%SFXNAME%", "%SRCPATH%", "%TMPPATH%" and "%CMDLINE%", spelt exactly so, and hands
// anything else to the setup program as written. Each name once, in the order of the template.
std::vector<std::string> UnexpandedPlaceholders(const std::string& commandTemplate);
