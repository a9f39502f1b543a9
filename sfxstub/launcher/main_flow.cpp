#include "launcher/main_flow.h"

#include <commctrl.h>

#include <string>

#include "container/archive.h"
#include "launcher/autorun.h"
#include "launcher/error_box.h"
#include "launcher/file_helpers.h"
#include "launcher/installed_product.h"
#include "common/join_path.h"
#include "launcher/module_paths.h"
#include "launcher/msi_exit_code.h"
#include "launcher/own_file.h"
#include "launcher/setup_command_line.h"
#include "launcher/setup_run.h"
#include "launcher/text_search.h"
#include "launcher/work_directory.h"
#include "progress/progress.h"

namespace {
constexpr char kWorkDirectoryPrefix[] = "_qx_sfx.tm~";
constexpr WORD kIconId = 1;
constexpr WORD kAnimationId = 129;

struct NormalCourse {
    LaunchStage stage = StageOpen;
    Status status = SFX_OK;
    std::uint32_t setupExitCode = 0;
    bool finished = false;
    bool restartRequested = false;
};

// Unpacks the archive and runs setup; the outcome is left in `run`. Returns at the first failure.
void UnpackAndRunSetup(HINSTANCE instance, const char* tail, const ModulePaths& paths, const char* workDirectory,
                       bool workDirectoryMade, SfxArchive& archive, NormalCourse& run) {
    run.stage = StageOpen;
    archive.progressTotal = SetProgressTotal;
    archive.progressAdvance = AdvanceProgress;
    run.status = archive.OpenStream(kBuiltInPublicKey).status;
    if (run.status != SFX_OK) return;

    const std::string mainProgramPath = JoinPath(workDirectory, "setup.ovr");
    std::string setupProgramPath = JoinPath(workDirectory, "dremo.setup");
    run.stage = StageExtractMain;
    // Without a directory of our own there is nowhere safe to write: fail as a missing directory
    // would, and never fall back to a path relative to the current directory.
    run.status = workDirectoryMade ? archive.ExtractMainProgram(mainProgramPath.c_str()) : SFX_ERROR_CANNOT_MAKE;
    if (run.status != SFX_OK) return;
    CopyFileRetrying(mainProgramPath.c_str(), setupProgramPath.c_str());

    run.stage = StageExtractFiles;
    run.status = archive.ExtractAll(workDirectory);
    if (run.status != SFX_OK) return;
    // Done with the archive: setup may do with the launcher's file whatever it likes.
    archive.stream.Close();

    std::string setupCommandLine = BuildSetupCommandLine(archive.commandTemplate(), archive.sfxName(),
                                                         paths.sourceFolder, workDirectory, tail);
    run.stage = StageSpawn;
    run.finished = false;
    run.restartRequested = false;
    TryInstalledProductHandOff(instance, workDirectory, tail, setupProgramPath, setupCommandLine, run.finished,
                               run.status, run.setupExitCode);
    if (!run.finished) {
        RunSetupLoop(setupProgramPath, setupCommandLine, run.finished, run.status, run.setupExitCode,
                     run.restartRequested);
    }
}
}  // namespace

std::uint32_t RunLauncher(HINSTANCE instance, const char* tail, const RestartSystemCalls& restartCalls) {
    InitCommonControls();
    if (!HasSwitch(tail, "/oem") && !HasSwitch(tail, "/msi") && !HasSwitch(tail, "/silent") &&
        !HasSwitch(tail, "/verysilent")) {
        RegisterProgressWindowClass(instance, kIconId);
        StartProgressWindow(kAnimationId, "Setup", 6, 6, 0, 15);
    }
    const bool msi = HasSwitch(tail, "/msi");
    const bool autorun = HasSwitch(tail, "/Autorun");

    ModulePaths paths;
    FillModulePaths(paths);
    // Opened once, before anything reads it, and read through this one stream from here on.
    SfxArchive archive;
    OpenOwnFile(paths, archive.stream);
    char workDirectory[MAX_PATH];
    const bool workDirectoryMade = MakeWorkDirectory(workDirectory, sizeof workDirectory, kWorkDirectoryPrefix);

    Status autorunStatus = SFX_OK;
    if (autorun && workDirectoryMade &&
        RunAutorunCopy(archive.stream, paths.ownFileName, workDirectory, tail, autorunStatus)) {
        return autorunStatus;
    }

    NormalCourse run;
    UnpackAndRunSetup(instance, tail, paths, workDirectory, workDirectoryMade, archive, run);
    StopProgressWindow();
    std::uint32_t exitValue = run.setupExitCode;
    if (run.status != SFX_OK) {
        ShowErrorBox(run.status, run.stage);
        exitValue = run.status;
    }
    if (msi) exitValue = MapExitCodeForMsi(exitValue);
    if (workDirectoryMade) DeleteDirectoryTree(workDirectory, "*.*", false);
    // Last, once the work directory is gone.
    if (run.restartRequested) RequestRestart(restartCalls);
    return exitValue;
}
