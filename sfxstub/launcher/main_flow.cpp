#include "launcher/main_flow.h"

#include <commctrl.h>

#include <string>

#include "common/launcher_texts.h"
#include "container/archive.h"
#include "launcher/autorun.h"
#include "launcher/commit_queue.h"
#include "launcher/error_box.h"
#include "launcher/file_helpers.h"
#include "launcher/installed_product.h"
#include "launcher/launcher_text.h"
#include "common/join_path.h"
#include "launcher/module_paths.h"
#include "launcher/msi_exit_code.h"
#include "launcher/own_file.h"
#include "launcher/setup_command_line.h"
#include "launcher/setup_run.h"
#include "launcher/switches.h"
#include "launcher/work_directory.h"
#include "progress/progress.h"

namespace {
constexpr char kWorkDirectoryPrefix[] = "_qx_sfx.tm~";
constexpr WORD kIconId = 1;
constexpr WORD kAnimationId = 129;

// How far the normal course got, and how it came out.
struct NormalCourse {
    LaunchStage stage = StageOpen;
    RunOutcome outcome;
};

NormalCourse Failed(LaunchStage stage, Status status) {
    NormalCourse course;
    course.stage = stage;
    course.outcome.status = status;
    return course;
}

// Unpacks the archive and runs setup. Returns at the first failure.
NormalCourse UnpackAndRunSetup(HINSTANCE instance, const char* tail, const ModulePaths& paths,
                               const char* workDirectory, bool workDirectoryMade, SfxArchive& archive) {
    archive.progressTotal = SetProgressTotal;
    archive.progressAdvance = AdvanceProgress;
    archive.finishFile = QueueCommit;
    Status status = archive.OpenStream(TrustedPublicKey()).status;
    if (status != SFX_OK) return Failed(StageOpen, status);

    const std::string mainProgramPath = JoinPath(workDirectory, "setup.ovr");
    std::string setupProgramPath = JoinPath(workDirectory, "dremo.setup");
    // Without a directory of our own there is nowhere safe to write: fail as a missing directory
    // would, and never fall back to a path relative to the current directory.
    status = workDirectoryMade ? archive.ExtractMainProgram(mainProgramPath.c_str()) : SFX_ERROR_CANNOT_MAKE;
    if (status != SFX_OK) return Failed(StageExtractMain, status);
    CopyFileRetrying(mainProgramPath.c_str(), setupProgramPath.c_str());

    status = archive.ExtractAll(workDirectory);
    if (status != SFX_OK) return Failed(StageExtractFiles, status);
    // Done with the archive: setup may do with the launcher's file whatever it likes.
    archive.stream.Close();

    std::string setupCommandLine = BuildSetupCommandLine(archive.commandTemplate(), archive.sfxName(),
                                                         paths.sourceFolder, workDirectory, tail);
    NormalCourse course;
    course.stage = StageSpawn;
    course.outcome = TryInstalledProductHandOff(instance, workDirectory, tail, setupProgramPath, setupCommandLine);
    if (!course.outcome.finished) course.outcome = RunSetupLoop(setupProgramPath, setupCommandLine);
    return course;
}
}  // namespace

std::uint32_t RunLauncher(HINSTANCE instance, const char* tail, const RestartSystemCalls& restartCalls) {
    InitCommonControls();
    const Switches switches = ParseSwitches(tail);
    // The window keeps the title it is given, and may live until the end of the run.
    WideText progressTitle;
    if (!switches.quiet) {
        LoadLauncherText(SFX_TEXT_PROGRESS_TITLE, progressTitle);
        RegisterProgressWindowClass(instance, kIconId);
        StartProgressWindow(kAnimationId, progressTitle.c_str(), 6, 6, 0, 15);
    }

    ModulePaths paths;
    FillModulePaths(paths);
    // Opened once, before anything reads it, and read through this one stream from here on.
    SfxArchive archive;
    OpenOwnFile(paths, archive.stream);
    char workDirectory[MAX_PATH];
    UniqueHandle workDirectoryHold;
    const bool workDirectoryMade =
        MakeWorkDirectory(workDirectory, sizeof workDirectory, kWorkDirectoryPrefix, workDirectoryHold);

    Status autorunStatus = SFX_OK;
    if (switches.autorun && workDirectoryMade &&
        RunAutorunCopy(archive.stream, paths.ownFileName, workDirectory, tail, autorunStatus)) {
        RemoveWorkDirectory(workDirectory, workDirectoryHold);
        return autorunStatus;
    }

    const NormalCourse run = UnpackAndRunSetup(instance, tail, paths, workDirectory, workDirectoryMade, archive);
    StopProgressWindow();
    std::uint32_t exitValue = run.outcome.exitCode;
    if (run.outcome.status != SFX_OK) {
        ShowErrorBox(run.outcome.status, run.stage);
        exitValue = run.outcome.status;
    }
    if (switches.msi) exitValue = MapExitCodeForMsi(exitValue);
    if (workDirectoryMade) RemoveWorkDirectory(workDirectory, workDirectoryHold);
    // Last, once the work directory is gone.
    if (run.outcome.restartRequested) RequestRestart(restartCalls);
    return exitValue;
}
