/*
 * Runs the release engineer's shell commands over a finished setup, then checks that the result is
 * still the same setup with a certificate table added. CheckSigningCommands belongs before the
 * build and settles that each command uses one of two placeholder forms, on which RunOne relies.
 * SignFinishedSetup digests the setup, calls RunOne once per command on the same path, so that
 * each command sees the result of the one before, and hands that first digest to CheckSignedSetup.
 * A failure travels up as false with its message in `error` and ends the sequence.
 */
#include "signing/sign_commands.h"

#include <csignal>
#include <cstring>

#include "archive/archive_checks.h"
#include "output/output_file.h"
#include "platform/atomic_replace.h"
#include "platform/file_calls.h"
#include "platform/interruption.h"
#include "platform/shell_command.h"
#include "signing/authenticode_fields.h"
#include "signing/certificate_table.h"

namespace {
bool Holds(const std::string& command, const char* placeholder) { return command.find(placeholder) != std::string::npos; }

// The output placeholder alone decides the form here; CheckSigningCommands has already refused a
// command that has it without the input placeholder.
bool WritesNewFile(const std::string& command) { return Holds(command, kSignOutputPlaceholder); }

// Turns the zero-based index into the position a user counts: 0 gives "the first --sign-command",
// and 10, past the word list, gives "--sign-command number 11".
std::string Ordinal(std::size_t index) {
    static const char* const kWords[] = {"first", "second", "third", "fourth", "fifth",
                                         "sixth", "seventh", "eighth", "ninth", "tenth"};
    if (index < sizeof kWords / sizeof kWords[0]) return std::string("the ") + kWords[index] + " --sign-command";
    return "--sign-command number " + std::to_string(index + 1);
}

// `status` means an exit code or a signal number depending on `ending`, so each case words it for
// itself. The not-started case leaves the switch for the return below it, which words errno
// instead.
std::string Failure(const ShellOutcome& outcome, unsigned timeoutSeconds) {
    switch (outcome.ending) {
    case ShellOutcome::Ending::Exited:
        return "failed with exit status " + std::to_string(outcome.status);
    case ShellOutcome::Ending::Signalled:
        return "was ended by signal " + std::to_string(outcome.status);
    case ShellOutcome::Ending::TimedOut:
        return "ran past --sign-timeout " + std::to_string(timeoutSeconds) + " s and was ended";
    case ShellOutcome::Ending::Interrupted:
        return "was interrupted";
    case ShellOutcome::Ending::NotStarted:
        break;
    }
    return std::string("could not be started (") + std::strerror(errno) + ")";
}

// One command on the file at `path`; a new-file command's file takes its place.
bool RunOne(const SigningCommands& signing, std::size_t index, const std::string& path,
            const std::string& outputPath, std::string& error) {
    const std::string& command = signing.commands[index];
    // Both reading placeholders stand for the same path, since a command in either form reads the
    // current setup; a command holds just one of the two.
    std::vector<ShellArgument> arguments = {{kSignFilePlaceholder, path}, {kSignInputPlaceholder, path}};
    std::string written;
    if (WritesNewFile(command)) {
        written = UnusedTemporaryPath(outputPath);
        arguments.push_back({kSignOutputPlaceholder, written});
        // Registered before the command starts, so that an interruption while it is still writing
        // finds the file on the list.
        RemoveOnInterrupt(written);
    }
    const ShellOutcome outcome = RunShellCommand(command, arguments, signing.timeoutSeconds);
    // The terminal gave Ctrl+C to the command alone: sfxmake ends as if it had had it too.
    if (outcome.ending == ShellOutcome::Ending::Interrupted) std::raise(SIGINT);
    // Exit status 0 is the one success. Should the raised signal return here, an interrupted
    // command still counts as failed and gets its message.
    bool done = outcome.ending == ShellOutcome::Ending::Exited && outcome.status == 0;
    if (!done) error = Ordinal(index) + " " + Failure(outcome, signing.timeoutSeconds);
    if (done && !written.empty()) {
        // A zero exit status does not prove that the command wrote its file, so this is tested
        // before the setup is replaced.
        if (!PathExists(written)) {
            error = Ordinal(index) + " wrote no file at " + kSignOutputPlaceholder;
            done = false;
        } else if (!ReplaceAtomically(written, path)) {
            error = path + ": " + std::strerror(errno);
            done = false;
        }
    }
    if (!written.empty()) {
        // Removal comes before the registration is dropped, so an interruption between the two
        // steps still finds the file listed. After a success the file has already taken the
        // setup's place and only the registration goes.
        if (!done) RemovePath(written);
        ForgetOnInterrupt(written);
    }
    return done;
}

// Compares the signed file with `before`, taken ahead of the first command. The steps build on
// each other: the table's position must be known to be right before the bytes in front of it are
// compared, and the maker's signature is verified last, on a file whose layout has passed.
bool CheckSignedSetup(const GuardedRegion& before, const std::string& path, const PublicKey& makerKey,
                      std::string& error) {
    const std::string said = "after signing: ";
    CertificateTable table;
    std::string problem;
    {
        FileStream stream;
        if (!stream.OpenRead(path.c_str())) {
            error = path + ": cannot be read after signing (Windows error " + std::to_string(stream.lastError) + ")";
            return false;
        }
        if (!ReadCertificateTable(stream, table, problem)) {
            error = said + problem;
            return false;
        }
        if (!table.present) {
            error = said + "the setup carries no certificate table: the commands added no Authenticode signature";
            return false;
        }
        // The table follows the maker's block, after at most 7 zero bytes that align it.
        if (table.offset < before.length || table.offset - before.length > 7) {
            // The first half of the test keeps the subtraction from going below zero. A setup of
            // 1,000,003 bytes may have its table at 1,000,008, five bytes on; a table at 1,000,016
            // is refused.
            error = said + "the certificate table starts at " + std::to_string(table.offset) +
                    ", not where the setup ended (" + std::to_string(before.length) + " bytes)";
            return false;
        }
        // The test above bounds this loop to seven turns. The digest below covers the old length
        // only, so these bytes need a check of their own.
        for (std::uint32_t at = static_cast<std::uint32_t>(before.length); at < table.offset; ++at) {
            stream.Seek(static_cast<std::int32_t>(at), SEEK_SET);
            if (ReadU8(stream) != 0) {
                error = said + "the bytes that align the certificate table are not zero";
                return false;
            }
        }
    }
    GuardedRegion now;
    // Digested over the length measured before signing, not the file's present size, so the
    // padding and the table do not enter the comparison.
    if (!DigestGuardedRegion(path, before.length, now, error)) return false;
    if (std::memcmp(now.digest, before.digest, sizeof now.digest) != 0) {
        error = said + "bytes before the certificate table changed, other than the PE checksum and the table's "
                       "directory entry: the setup was rewritten, not only signed";
        return false;
    }
    SfxArchive archive;
    LauncherFacts facts;
    std::string failed;
    // The contents are checked only once the launcher has opened, and whichever step fails leaves
    // its reason in `failed`.
    if (OpenLauncher(path, &makerKey, archive, facts, failed) != SFX_OK ||
        CheckLauncherContents(archive, facts, failed) != SFX_OK) {
        error = said + "the maker's signature no longer verifies: " + failed;
        return false;
    }
    return true;
}
}  // namespace

// A command with {file} alone passes, and so does one with both {in} and {out}. One with {in}
// alone, with {file} and {out}, or with no placeholder is refused. The check stops at the first
// bad command and starts none of them.
bool CheckSigningCommands(const SigningCommands& signing, std::string& error) {
    for (std::size_t i = 0; i < signing.commands.size(); ++i) {
        const std::string& command = signing.commands[i];
        const bool inPlace = Holds(command, kSignFilePlaceholder);
        const bool input = Holds(command, kSignInputPlaceholder);
        const bool output = Holds(command, kSignOutputPlaceholder);
        if ((inPlace && !input && !output) || (!inPlace && input && output)) continue;
        error = Ordinal(i) + " names the setup by " + kSignFilePlaceholder + " (signed in place), or by " +
                kSignInputPlaceholder + " and " + kSignOutputPlaceholder + " (written to a new file), and by no other mix";
        return false;
    }
    return true;
}

bool SignFinishedSetup(const SigningCommands& signing, const std::string& path, const std::string& outputPath,
                       const PublicKey& makerKey, std::string& error) {
    GuardedRegion before;
    // This must come before the loop: once a command has run, the unsigned state can no longer be
    // measured.
    if (!DigestGuardedRegion(path, before, error)) return false;
    for (std::size_t i = 0; i < signing.commands.size(); ++i) {
        if (!RunOne(signing, i, path, outputPath, error)) return false;
    }
    return CheckSignedSetup(before, path, makerKey, error);
}
