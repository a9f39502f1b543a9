/*
 * Finds a launcher text in the module's string tables and puts values into its placeholders.
 * LoadLauncherText goes through the languages that UserTextLanguages lists and falls back to
 * built-in words, so a known id still yields a text when the tables are missing or damaged. The
 * error format is loaded unexpanded; a separate call to ExpandText with ErrorValues fills it in.
 */
#include "launcher/launcher_text.h"

#include "common/launcher_texts.h"
#include "launcher/string_table.h"
#include "launcher/system_calls.h"

namespace {

// By id rather than through kLauncherTexts, whose names and help texts are sfxmake's: read from
// that table, they would all come into the launcher.
const char* BuiltInText(unsigned id) {
    switch (id) {
    case SFX_TEXT_ERROR_CAPTION: return SFX_BUILT_IN_ERROR_CAPTION;
    case SFX_TEXT_ERROR_FORMAT: return SFX_BUILT_IN_ERROR_FORMAT;
    case SFX_TEXT_STAGE_OPEN: return SFX_BUILT_IN_STAGE_OPEN;
    case SFX_TEXT_STAGE_EXTRACT_MAIN: return SFX_BUILT_IN_STAGE_EXTRACT_MAIN;
    case SFX_TEXT_STAGE_EXTRACT_FILES: return SFX_BUILT_IN_STAGE_EXTRACT_FILES;
    case SFX_TEXT_STAGE_SPAWN: return SFX_BUILT_IN_STAGE_SPAWN;
    case SFX_TEXT_REFUSAL: return SFX_BUILT_IN_REFUSAL;
    case SFX_TEXT_REFUSAL_CAPTION: return SFX_BUILT_IN_REFUSAL_CAPTION;
    case SFX_TEXT_RESTART: return SFX_BUILT_IN_RESTART;
    case SFX_TEXT_PROGRESS_TITLE: return SFX_BUILT_IN_PROGRESS_TITLE;
    }
    return "";
}

void AppendNumber(std::uint32_t value, unsigned base, int width, WideText& text) {
    // Twelve places hold the 10 decimal or 8 hex digits of a 32-bit value; base 2 or a width above
    // 12 would overrun them. Digits are found lowest first and then appended backwards: 0x2A in
    // base 16 with width 8 gives 0000002A.
    wchar_t digits[12];
    int count = 0;
    do {
        digits[count++] = L"0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0 || count < width);
    while (count > 0) text.Append(digits[--count]);
}

}  // namespace

TextLanguages UserTextLanguages() {
    using GetUserDefaultUILanguageFunction = LANGID(WINAPI*)();
    const auto uiLanguage = FindOptionalCall<GetUserDefaultUILanguageFunction>("GetUserDefaultUILanguage");
    const LANGID user = uiLanguage ? uiLanguage() : GetUserDefaultLangID();
    // Austrian German, 0x0C07, is tried as 0x0C07, 0x0007 and 0.
    return {{user, MAKELANGID(PRIMARYLANGID(user), SUBLANG_NEUTRAL), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)}};
}

void LoadLauncherText(unsigned id, WideText& text, const TextLanguages& languages) {
    const bool isFormat = id == SFX_TEXT_ERROR_FORMAT;
    const HMODULE module = GetModuleHandleA(nullptr);
    for (WORD language : languages.tried) {
        const TableString found = FindTableString(module, id, language);
        if (!found.text || CheckText(found.text, found.length, isFormat) != TextProblem::None) continue;
        // The format keeps even its "%%": expanding it twice would turn "%%d" into "%d" and then
        // into a number.
        if (isFormat)
            text.Append(found.text, found.length);
        else
            ExpandText(found.text, found.length, nullptr, text);
        return;
    }
    text.AppendAscii(BuiltInText(id));
}

void ExpandText(const wchar_t* format, std::size_t length, const ErrorValues* values, WideText& text) {
    const wchar_t* end = format + length;
    for (const wchar_t* at = format; at < end;) {
        const wchar_t* plain = at;
        while (at < end && *at != L'%') ++at;
        text.Append(plain, at - plain);
        if (at == end) break;
        std::size_t pieceLength = 0;
        const TextPiece piece = MatchTextPiece(at, end, pieceLength);
        if (piece == TextPiece::Percent) {
            text.Append(L'%');
        } else if (piece == TextPiece::Unknown || !values) {
            // A '%' of a text that was never checked stays as it is.
            text.Append(L'%');
            // Steps over the '%' alone, so that what follows is copied as plain text in the next
            // round: without values, "%d" comes out as "%d".
            pieceLength = 1;
        } else if (piece == TextPiece::Decimal) {
            const auto signedStatus = static_cast<std::int32_t>(values->status);
            if (signedStatus < 0) text.Append(L'-');
            // Subtracting in unsigned arithmetic gives the magnitude even of 0x80000000,
            // 2147483648, where negating the signed value would overflow.
            AppendNumber(signedStatus < 0 ? 0u - values->status : values->status, 10, 1, text);
        } else if (piece == TextPiece::Hex) {
            AppendNumber(values->status, 16, 8, text);
        } else {
            text.Append(values->stage.c_str(), values->stage.size());
        }
        at += pieceLength;
    }
}
