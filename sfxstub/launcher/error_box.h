#pragma once
#include <string>

#include "common/status.h"
#include "launcher/launch_stage.h"

// "An error <decimal> (<hex>) has occured." and the stage's text.
std::string FormatErrorText(Status status, LaunchStage stage);

// Shown whatever the switches; returns once the user has closed it.
void ShowErrorBox(Status status, LaunchStage stage);
