#pragma once

// The switches of the command-line tail, read once. A switch counts as given wherever its text
// occurs in the tail (case-sensitive, on character boundaries).
struct Switches {
    bool quiet = false;    // "/oem", "/msi", "/silent" or "/verysilent": no progress window
    bool msi = false;      // "/msi": the exit code is mapped for Windows Installer
    bool autorun = false;  // "/Autorun": run a copy from the work directory
};

Switches ParseSwitches(const char* tail);
