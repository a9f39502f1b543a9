#include "launcher/error_box.h"

#include <windows.h>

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
    // wsprintfA rather than the C runtime's formatting, whose C99 form the compiler would link in
    // whole; the text stays far below its limit of 1024 characters.
    char text[1024];
    wsprintfA(text, "An error %d (%08X) has occured.\nLast performed operation was:\n%s\n\n",
              static_cast<int>(status), static_cast<unsigned>(status), StageText(stage));
    return text;
}

void ShowErrorBox(Status status, LaunchStage stage) {
    MessageBoxA(nullptr, FormatErrorText(status, stage).c_str(), "Setup Selfextract", MB_ICONERROR | MB_OK);
}
