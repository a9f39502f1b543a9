#pragma once
#include <windows.h>

#include <cstddef>

#include "common/status.h"
#include "common/wide_text.h"

// The languages whose tables are tried, best first: the user's interface language (2000 and
// later; the user's default language before), its primary language, and the default table.
struct TextLanguages {
    WORD tried[3];
};
TextLanguages UserTextLanguages();

// Appends text `id` (common/launcher_texts.h) as it is shown: from the first of `languages`' tables
// in the launcher's own module that holds it undamaged, else the built-in words. The error box's
// text comes as its format, with its placeholders; every other text with "%%" as '%'.
void LoadLauncherText(unsigned id, WideText& text, const TextLanguages& languages = UserTextLanguages());

// The values of the error box's placeholders.
struct ErrorValues {
    Status status;
    const WideText& stage;
};

// Appends `format` with "%d" as the status in decimal (signed), "%08X" in hex, "%s" as the stage's
// text and "%%" as '%'. No other sequence is expanded: the text is formatted here, never handed to
// a formatting call.
void ExpandText(const wchar_t* format, std::size_t length, const ErrorValues* values, WideText& text);
