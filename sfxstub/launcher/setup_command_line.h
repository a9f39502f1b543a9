#pragma once
#include <string>

// Replaces every occurrence of the placeholder by the value, never searching the text it has just
// inserted. A text already expanded with this value is first turned back, so expanding twice
// gives the same result as once. Absent arguments, or a value equal to the placeholder: no change.
void ExpandPlaceholder(std::string& text, const char* placeholder, const char* value);

// The template, the " /srcpath ... /sfxname ..." suffix, and the four placeholders expanded in
// the order "%SFXNAME%", "%SRCPATH%", "%TMPPATH%", "%CMDLINE%".
std::string BuildSetupCommandLine(const std::string& commandTemplate, const std::string& sfxName,
                                  const char* sourceFolder, const char* workDirectory, const char* tail);
