/*
 * Decides whether a stub may be packed with a given signing key, and whether its key slot has to
 * be stamped first. Files that are already signed or packed are refused before any key is
 * considered; then the key in the stub is compared with the signing key. The answer is the return
 * value together with the plan.
 */
#include "keys/stub_checks.h"

#include <cerrno>
#include <cstring>

#include "keys/key_fingerprint.h"
#include "keys/keys.h"
#include "stub/packed_trailer.h"
#include "stub/stub_key.h"
#include "verify/trailers.h"

bool CheckStub(const std::string& path, const PublicKey& signingKey, bool allowForeignStub, StubKeyPlan& plan,
               std::string& error, bool allowForeignStubHint) {
    // Set first, so that each later success keeps it unless the blank-slot branch changes it.
    plan = StubKeyPlan::UseAsItIs;
    FileStream stream;
    if (!stream.OpenRead(path.c_str())) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    SignatureBlock block;
    if (FindSignatureBlock(stream, block) == SFX_OK) {
        error = path + ": already ends in a signature block (a finished setup or a signed file, not a stub); "
                       "pack the unsigned stub";
        return false;
    }
    // An archive's trailer at the very end: packed, but its signature block cut off.
    if (SelfExtractMagicEndsAt(stream, stream.Size())) {
        error = path + ": already carries an archive (a packed setup, not a stub); pack the unsigned stub";
        return false;
    }
    // Placed after the two refusals above, which the flag therefore cannot waive. It skips the
    // slot search too, so even a blank stub keeps the plan UseAsItIs.
    if (allowForeignStub) return true;
    PublicKey trusted;
    StubKeySlots slots;
    const StubKeySearch found = FindStubKeySlots(stream, trusted, slots);
    if (found == StubKeySearch::NotPe) return true;  // the image check that follows says why
    if (found == StubKeySearch::Blank) {
        // A blank stub can take an RSA key only if it has a strong slot to stamp.
        if (signingKey.kind == KeyKind::Rsa && slots.strong == 0) {
            error = path + ": " + kNoStrongSlot;
            return false;
        }
        plan = StubKeyPlan::StampBlank;
        return true;
    }
    if (found != StubKeySearch::Found) {
        error = path + ": " + StubKeyProblem(found);
        if (allowForeignStubHint) error += "; --allow-foreign-stub packs it anyway";
        return false;
    }
    if (!SameKey(trusted, signingKey)) {
        error = path + ": the stub trusts key " + KeyLabel(trusted) + ", the signing key is " +
                KeyLabel(signingKey) + "; its launchers would refuse the setup (1006). Pack the blank stub, "
                "which is stamped with the signing key" + (allowForeignStubHint ? ", or give --allow-foreign-stub" : "");
        return false;
    }
    return true;
}
