#include "launcher/work_directory_calls.h"

namespace {
// Made before main runs, so that no call pays for a guarded first use.
const WorkDirectoryCalls kRealCalls{FindOptionalCall, CreateDirectoryA, GetFileInformationByHandle,
                                    FindFirstFileA,   FindNextFileA,    GetTokenInformation};
}  // namespace

const WorkDirectoryCalls& RealWorkDirectoryCalls() { return kRealCalls; }
