#pragma once

// How far the normal course got; the error box words a failure by it.
enum LaunchStage : int { StageOpen = 0, StageExtractMain = 1, StageExtractFiles = 2, StageSpawn = 3 };
