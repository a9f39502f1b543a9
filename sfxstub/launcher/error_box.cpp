#include "launcher/error_box.h"

#include <windows.h>

#include <cstdio>

const char* StageText(LaunchStage stage) {
    switch (stage) {
    case StageExtractMain: return "extracting main exe";
    case StageExtractFiles: return "extracting files";
    case StageSpawn: return "spawning";
    case StageOpen: break;
    }
    return "opening the self-extract archive\n\nTry to download setup file again.\n"
           "If you use Internet Explorer, clear it's cache before downloading:\n"
           "Start->Control Panel->Internet Options and Delete Temporary Internet Files.";
}

std::string FormatErrorText(Status status, LaunchStage stage) {
    char text[32768];
    std::snprintf(text, sizeof text, "An error %d (%08X) has occured.\nLast performed operation was:\n%s\n\n",
                  static_cast<int>(status), static_cast<unsigned>(status), StageText(stage));
    return text;
}

void ShowErrorBox(Status status, LaunchStage stage) {
    MessageBoxA(nullptr, FormatErrorText(status, stage).c_str(), "Setup Selfextract", MB_ICONERROR | MB_OK);
}
