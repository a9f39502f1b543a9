/*
 * Builds the error message and shows it: the format text is expanded with the status and the text
 * chosen for the stage, then handed to the message box with a separately loaded caption.
 */
#include "launcher/error_box.h"

#include "common/launcher_texts.h"
#include "launcher/message_box.h"

namespace {
unsigned StageTextId(LaunchStage stage) {
    switch (stage) {
    case StageExtractMain: return SFX_TEXT_STAGE_EXTRACT_MAIN;
    case StageExtractFiles: return SFX_TEXT_STAGE_EXTRACT_FILES;
    case StageSpawn: return SFX_TEXT_STAGE_SPAWN;
    case StageOpen: break;
    }
    // StageOpen shares this return with any value the switch does not name.
    return SFX_TEXT_STAGE_OPEN;
}
}  // namespace

void ComposeErrorText(Status status, LaunchStage stage, WideText& text, const TextLanguages& languages) {
    WideText format, stageText;
    LoadLauncherText(SFX_TEXT_ERROR_FORMAT, format, languages);
    LoadLauncherText(StageTextId(stage), stageText, languages);
    const ErrorValues values{status, stageText};
    ExpandText(format.c_str(), format.size(), &values, text);
}

void ShowErrorBox(Status status, LaunchStage stage) {
    WideText text, caption;
    ComposeErrorText(status, stage, text);
    LoadLauncherText(SFX_TEXT_ERROR_CAPTION, caption);
    ShowMessageBox(text, caption);
}
