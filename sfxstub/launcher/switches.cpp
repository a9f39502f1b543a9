/*
 * Derives the launcher's flags from independent text searches of the tail.
 */
#include "launcher/switches.h"

#include "launcher/text_search.h"

Switches ParseSwitches(const char* tail) {
    Switches switches;
    switches.msi = HasSwitch(tail, "/msi");
    // "/silent" does not match inside "/verysilent", hence both searches.
    switches.quiet = switches.msi || HasSwitch(tail, "/oem") || HasSwitch(tail, "/silent") ||
                     HasSwitch(tail, "/verysilent");
    switches.autorun = HasSwitch(tail, "/Autorun");
    return switches;
}
