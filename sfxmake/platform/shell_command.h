#pragma once
#include <string>
#include <vector>

// A path put into a user's command where its placeholder stands.
struct ShellArgument {
    std::string placeholder;  // e.g. "{file}"
    std::string path;
};

struct ShellOutcome {
    enum class Ending {
        Exited,       // `status` is its exit status
        Signalled,    // `status` is the signal that ended it (POSIX)
        TimedOut,     // ran past the limit and was ended, with everything it started
        Interrupted,  // the user's Ctrl+C ended it (POSIX: the terminal sent it to the command alone)
        NotStarted,   // the shell could not be started; errno says why
    };
    Ending ending = Ending::NotStarted;
    int status = 0;
};

// Runs a user's own command line through the platform's shell (/bin/sh -c here; cmd.exe /d /v:off
// /s /c on Windows), each placeholder replaced by its path quoted for that shell, so that a path
// with blanks, quotes, $, %, & or any script reaches the program as one argument and runs nothing
// else: here in single quotes; on Windows as a variable of the command's environment, in double
// quotes, since cmd expands % inside quotes but never in what an expansion gave. The command
// shares sfxmake's standard streams and keeps the terminal (it may ask for a PIN); it and every
// process it starts are ended after `timeoutSeconds` (0: no limit) and when sfxmake is
// interrupted. The command text itself is never shown: it may hold secrets.
ShellOutcome RunShellCommand(const std::string& command, const std::vector<ShellArgument>& arguments,
                             unsigned timeoutSeconds);

// The command with each placeholder replaced by its argument as the shell reads it (here, the
// single-quoted path; on Windows, the variable that holds it), for tests.
std::string ExpandShellCommand(const std::string& command, const std::vector<ShellArgument>& arguments);
