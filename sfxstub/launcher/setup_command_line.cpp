/*
 * Builds the setup program's command line by appending a fixed suffix to a template and filling in
 * the placeholders one after another in the same string.
 */
#include "launcher/setup_command_line.h"

#include <cstring>

#include "launcher/text_search.h"

namespace {
constexpr char kSuffix[] = " /srcpath \"%SRCPATH%\" /sfxname \"%SFXNAME%\"";
}  // namespace

void ExpandPlaceholder(std::string& text, const char* placeholder, const char* value) {
    if (!placeholder || !value || std::strcmp(placeholder, value) == 0) return;
    // With "%A%" and value "x%A%", a text "x%A%" first goes back to "%A%", so it ends as "x%A%",
    // not "xx%A%".
    if (FindSubstring(value, placeholder) >= 0 && FindSubstring(text.c_str(), value) >= 0) {
        ExpandPlaceholder(text, value, placeholder);
    }
    const std::size_t placeholderLength = std::strlen(placeholder);
    const std::size_t valueLength = std::strlen(value);
    if (placeholderLength == 0) return;
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + valueLength)) {
        text.replace(at, placeholderLength, value, valueLength);
    }
}

std::string BuildSetupCommandLine(const std::string& commandTemplate, const std::string& sfxName,
                                  const char* sourceFolder, const char* workDirectory, const char* tail) {
    std::string commandLine = commandTemplate + kSuffix;
    ExpandPlaceholder(commandLine, "%SFXNAME%", sfxName.c_str());
    ExpandPlaceholder(commandLine, "%SRCPATH%", sourceFolder);
    ExpandPlaceholder(commandLine, "%TMPPATH%", workDirectory);
    // The tail goes in last, so placeholder text inside it stays literal, while one inside an
    // earlier value is still expanded by later calls.
    ExpandPlaceholder(commandLine, "%CMDLINE%", tail);
    return commandLine;
}
