/*
 * Settles which public key a launcher is checked with and puts that choice into words.
 * ChooseCheckingKey fills one CheckingKey, and the other public functions only read it, so it has
 * to run first. The image is searched even when a key is given, because SignatureHint later
 * compares the chosen key with the image's.
 */
#include "checking_key.h"

#include <cstring>

#include "key_fingerprint.h"
#include "stub/stub_key.h"

namespace {
// The structs are compared byte by byte, so leading zeros in a field count as well.
bool SameKey(const DsaPublicKey& a, const DsaPublicKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

CheckingKey ChooseCheckingKey(ByteStream& launcher, const GivenKey& given) {
    CheckingKey choice;
    const StubKeySearch search = FindStubKey(launcher, choice.imageKey);
    choice.imageKeyFound = search == StubKeySearch::Found;
    choice.imageBlank = search == StubKeySearch::Blank;
    if (given.given) {
        choice.key = given.key;
        choice.source = "--pubkey " + given.path;
    } else if (choice.imageKeyFound) {
        choice.key = choice.imageKey;
        choice.source = "trusted by the launcher's own image";
    } else {
        // A blank image changes only the words here; the key is the same.
        choice.key = kBuiltInPublicKey;
        choice.source = choice.imageBlank ? "built into sfxmake; the launcher's image is a blank stub"
                                          : "built into sfxmake; the launcher's image names no key";
    }
    return choice;
}

std::string CheckingKeyLine(const CheckingKey& choice) {
    return "key         " + KeyFingerprint(choice.key) + " (" + choice.source + ")";
}

std::string SignatureHint(const CheckingKey& choice) {
    if (!choice.imageKeyFound) return "the file changed after signing, or it was signed with another key";
    if (!SameKey(choice.key, choice.imageKey)) {
        return "checked with a key the stub does not trust: its image trusts " + KeyFingerprint(choice.imageKey);
    }
    return "the file changed after signing, or it was signed with a key its stub does not trust";
}
