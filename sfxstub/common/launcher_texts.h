#pragma once
// The texts the launcher shows: their ids in its string table, the words built into it, and the
// names a maker's messages file gives them. Read by the launcher's code, its resource script and
// sfxmake, so that the three never disagree.
//
// Every id lies in the table's first block (ids 0 to 15): one block then holds a language's whole
// set, and a maker's table for one language replaces exactly one block.
#define SFX_TEXT_ERROR_CAPTION 1
#define SFX_TEXT_ERROR_FORMAT 2
#define SFX_TEXT_STAGE_OPEN 3
#define SFX_TEXT_STAGE_EXTRACT_MAIN 4
#define SFX_TEXT_STAGE_EXTRACT_FILES 5
#define SFX_TEXT_STAGE_SPAWN 6
#define SFX_TEXT_REFUSAL 7
#define SFX_TEXT_REFUSAL_CAPTION 8
#define SFX_TEXT_RESTART 9
#define SFX_TEXT_PROGRESS_TITLE 10
#define SFX_TEXT_BLOCK 1

// The built-in words, in the system's own spelling ("occured", "it's" included): what every box
// said before texts could be set, and still says where a maker sets none.
#define SFX_BUILT_IN_ERROR_CAPTION "Setup Selfextract"
#define SFX_BUILT_IN_ERROR_FORMAT "An error %d (%08X) has occured.\nLast performed operation was:\n%s\n\n"
#define SFX_BUILT_IN_STAGE_OPEN                                                                                    \
    "opening the self-extract archive\n\nTry to download setup file again.\nIf you use Internet Explorer, clear it's " \
    "cache before downloading:\nStart->Control Panel->Internet Options and Delete Temporary Internet Files."
#define SFX_BUILT_IN_STAGE_EXTRACT_MAIN "extracting main exe"
#define SFX_BUILT_IN_STAGE_EXTRACT_FILES "extracting files"
#define SFX_BUILT_IN_STAGE_SPAWN "spawning"
#define SFX_BUILT_IN_REFUSAL                                                                              \
    "Setup cannot be started at this time.\ndremo! is currently running automatic update.\nPlease wait " \
    "until it finishes and run setup again."
#define SFX_BUILT_IN_REFUSAL_CAPTION "Setup Selfextract"
#define SFX_BUILT_IN_RESTART "dremo! Setup requires Windows to be restarted."
#define SFX_BUILT_IN_PROGRESS_TITLE "Setup"

#ifndef RC_INVOKED
#include <cstddef>

struct LauncherText {
    unsigned id;
    const char* name;     // in a messages file
    const char* builtIn;  // ASCII
    const char* shownAs;  // for sfxmake's help
};

inline constexpr LauncherText kLauncherTexts[] = {
    {SFX_TEXT_ERROR_CAPTION, "ErrorCaption", SFX_BUILT_IN_ERROR_CAPTION, "the error box's caption"},
    {SFX_TEXT_ERROR_FORMAT, "ErrorText", SFX_BUILT_IN_ERROR_FORMAT,
     "the error box's text: %d the status in decimal, %08X in hex, %s the step's text, each once"},
    {SFX_TEXT_STAGE_OPEN, "StageOpen", SFX_BUILT_IN_STAGE_OPEN, "the step: opening the archive"},
    {SFX_TEXT_STAGE_EXTRACT_MAIN, "StageExtractMain", SFX_BUILT_IN_STAGE_EXTRACT_MAIN,
     "the step: unpacking the setup program"},
    {SFX_TEXT_STAGE_EXTRACT_FILES, "StageExtractFiles", SFX_BUILT_IN_STAGE_EXTRACT_FILES,
     "the step: unpacking the files"},
    {SFX_TEXT_STAGE_SPAWN, "StageSpawn", SFX_BUILT_IN_STAGE_SPAWN, "the step: starting setup"},
    {SFX_TEXT_REFUSAL, "RefusalText", SFX_BUILT_IN_REFUSAL,
     "the message while the installed product's automatic update runs"},
    {SFX_TEXT_REFUSAL_CAPTION, "RefusalCaption", SFX_BUILT_IN_REFUSAL_CAPTION, "that message's caption"},
    {SFX_TEXT_RESTART, "RestartText", SFX_BUILT_IN_RESTART, "the message of the restart Windows is asked for"},
    {SFX_TEXT_PROGRESS_TITLE, "ProgressTitle", SFX_BUILT_IN_PROGRESS_TITLE,
     "the progress window's title (its taskbar button)"},
};
inline constexpr std::size_t kLauncherTextCount = sizeof kLauncherTexts / sizeof kLauncherTexts[0];

// The pieces of a text. Only the error box's text has placeholders; "%%" is a percent sign in
// every text, and any other '%' makes a text damaged: the launcher then shows its built-in one,
// and sfxmake refuses it.
enum class TextPiece { Plain, Percent, Decimal, Hex, Stage, Unknown };

// The piece that starts at `at` (a '%') and its length in characters.
template <typename Char>
TextPiece MatchTextPiece(const Char* at, const Char* end, std::size_t& length) {
    struct Placeholder {
        const char* text;
        TextPiece piece;
    };
    static constexpr Placeholder kPlaceholders[] = {
        {"%%", TextPiece::Percent}, {"%d", TextPiece::Decimal}, {"%08X", TextPiece::Hex}, {"%s", TextPiece::Stage}};
    for (const Placeholder& placeholder : kPlaceholders) {
        std::size_t n = 0;
        while (placeholder.text[n] && at + n < end && at[n] == static_cast<Char>(placeholder.text[n])) ++n;
        if (placeholder.text[n] == 0) {
            length = n;
            return placeholder.piece;
        }
    }
    length = 1;
    return TextPiece::Unknown;
}

enum class TextProblem { None, UnknownPercent, MissingPlaceholder, RepeatedPlaceholder };

// Checks a text with the placeholders it may hold: each of %d, %08X and %s exactly once where
// `isFormat`, none otherwise.
template <typename Char>
TextProblem CheckText(const Char* text, std::size_t length, bool isFormat) {
    const Char* end = text + length;
    int seen[3] = {0, 0, 0};
    for (const Char* at = text; at < end;) {
        if (*at != static_cast<Char>('%')) {
            ++at;
            continue;
        }
        std::size_t n = 0;
        const TextPiece piece = MatchTextPiece(at, end, n);
        at += n;
        if (piece == TextPiece::Percent) continue;
        if (piece == TextPiece::Unknown || !isFormat) return TextProblem::UnknownPercent;
        int& count = seen[static_cast<int>(piece) - static_cast<int>(TextPiece::Decimal)];
        if (++count > 1) return TextProblem::RepeatedPlaceholder;
    }
    if (isFormat && (seen[0] == 0 || seen[1] == 0 || seen[2] == 0)) return TextProblem::MissingPlaceholder;
    return TextProblem::None;
}
#endif
