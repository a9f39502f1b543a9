#pragma once
#include "common/status.h"
#include "common/wide_text.h"
#include "launcher/launch_stage.h"
#include "launcher/launcher_text.h"

// The error box's text: "An error <decimal> (<hex>) has occured." and the stage's text, or the
// maker's words for the user's language.
void ComposeErrorText(Status status, LaunchStage stage, WideText& text,
                      const TextLanguages& languages = UserTextLanguages());

// Shown whatever the switches; returns once the user has closed it.
void ShowErrorBox(Status status, LaunchStage stage);
