#pragma once
#include <string>

#include "verify/verify.h"

// Refuses a stub that `build` would turn into a setup no user can open: a file that already ends
// in a signature block or an archive trailer (a finished setup, or a signed file, given as the
// stub), and, unless `allowForeignStub`, a stub whose image does not trust `signingKey` or names
// no key at all. A blank stub, whose key slots are empty, is accepted to be stamped with the
// signing key (`plan`), unless `allowForeignStub` asks for the stub as it is, or it has no slot of
// the key's kind (a stub from before the strong kind, given a strong key). The file is read
// through one stream; false with a one-line message, which names --allow-foreign-stub where the
// command has it.
enum class StubKeyPlan { UseAsItIs, StampBlank };
bool CheckStub(const std::string& path, const PublicKey& signingKey, bool allowForeignStub, StubKeyPlan& plan,
               std::string& error, bool allowForeignStubHint = true);
