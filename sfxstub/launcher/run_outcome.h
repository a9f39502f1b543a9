#pragma once
#include <cstdint>

#include "common/status.h"

// How a step that may end the run came out: whether it finished the run (nothing more to start),
// the status of a failed step (0 when none), the setup program's exit code, and whether Windows
// is to be restarted at the end.
struct RunOutcome {
    bool finished = false;
    Status status = SFX_OK;
    std::uint32_t exitCode = 0;
    bool restartRequested = false;
};
