/*
 * Reduces an exit value to one of three results: 1223 becomes 1602, 0 and SETUP_S_DONE become 0,
 * and the rest 1603.
 */
#include "launcher/msi_exit_code.h"

#include "common/status.h"

namespace {
constexpr std::uint32_t kErrorCancelled = 1223;
constexpr std::uint32_t kErrorInstallUserExit = 1602;
constexpr std::uint32_t kErrorInstallFailure = 1603;
}  // namespace

std::uint32_t MapExitCodeForMsi(std::uint32_t exitValue) {
    if (exitValue == 0 || exitValue == SETUP_S_DONE) return 0;
    if (exitValue == kErrorCancelled) return kErrorInstallUserExit;
    return kErrorInstallFailure;
}
