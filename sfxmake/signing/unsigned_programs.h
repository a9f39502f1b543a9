#pragma once
#include <vector>

#include "archive/builder.h"

// For a setup that is Authenticode-signed: one warning on stderr for each packed Windows program
// (the main program, or a PE image packed as a record or as it is) that carries no Authenticode
// signature of its own. Security software judges the program the setup starts from its temporary
// folder by that program's own signature, not by the setup's.
void WarnOfUnsignedPrograms(const std::vector<BuildInput>& inputs);
