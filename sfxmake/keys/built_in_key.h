#pragma once
#include "verify/verify.h"

// A key that a build of sfxmake names (SFXMAKE_BUILT_IN_KEY) to check a file that names none when
// no --pubkey is given. Builds have none unless they ask for one, and a package never has one:
// a checking tool must not vouch for a file with a key its user did not choose.
struct BuiltInKey {
    const PublicKey* key = nullptr;
    bool testKey = false;  // the repository's test key, whose private half anyone can read
};

// Generated when the tree is configured. Only sfxmake's entry point reads it and hands it on, so
// the commands take whichever key they are handed, and the tests hand them their own.
extern const BuiltInKey kSfxmakeBuiltInKey;
