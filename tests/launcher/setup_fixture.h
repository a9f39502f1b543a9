#pragma once
// The setup double in a folder of its own, as the launcher's tests start it.
#include <windows.h>

#include <string>

#include "test_folder.h"

// A folder with the double as "dremo.setup" (or `name`), and the double's log and script in the
// environment.
struct SetupFixture {
    TestFolder folder{"setup-run"};
    std::string program;
    std::string log = folder / "log.txt";
    std::string script = folder / "script.txt";

    explicit SetupFixture(const std::string& lines, const char* name = "dremo.setup") : program(folder / name) {
        CopyFileA(WindowsPath(SFX_SETUP_DOUBLE).c_str(), program.c_str(), FALSE);
        WriteText(script, lines);
        SetEnvironmentVariableA("SFX_DOUBLE_LOG", log.c_str());
        SetEnvironmentVariableA("SFX_DOUBLE_SCRIPT", script.c_str());
    }
    ~SetupFixture() {
        SetFileAttributesA(program.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetEnvironmentVariableA("SFX_DOUBLE_LOG", nullptr);
        SetEnvironmentVariableA("SFX_DOUBLE_SCRIPT", nullptr);
    }
};
