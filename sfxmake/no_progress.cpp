// The archive reports its progress to the launcher's window; sfxmake has none.
#include "progress/progress.h"

void SetProgressTotal(std::uint32_t) {}
void AdvanceProgress(std::uint32_t) {}
