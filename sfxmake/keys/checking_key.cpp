/*
 * Picks the key a file is checked with and words both the choice and its failures. A launcher goes
 * through ChooseCheckingKey, which searches the image and otherwise falls back to
 * ChooseOutsideKey; a single signed file has only that fallback. Both paths return a CheckingKey
 * whose chosen flag callers must test before they use its key. The text functions work from the
 * filled structs and search nothing themselves.
 */
#include "keys/checking_key.h"

#include "keys/key_fingerprint.h"
#include "keys/keys.h"
#include "stub/stub_key.h"

namespace {
const char* BuiltInKeyOrigin(const BuiltInKey& builtIn) {
    return builtIn.testKey ? "the repository's test key, whose private half is public" : "named by its build";
}

// The given key, else the built-in one; `unnamed` says why the file itself gave none.
void ChooseOutsideKey(const GivenKey& given, const std::string& unnamed, CheckingKey& choice) {
    if (given.given) {
        choice.chosen = true;
        choice.key = given.key;
        choice.source = "--pubkey " + given.path;
    } else if (given.builtIn.key) {
        choice.chosen = true;
        choice.key = *given.builtIn.key;
        choice.source = std::string("built into sfxmake, ") + BuiltInKeyOrigin(given.builtIn) + ": " + unnamed;
    } else {
        // chosen stays false, and source holds just the reason, from which NoKeyRefusal builds its
        // line.
        choice.source = unnamed;
    }
}
}  // namespace

CheckingKey ChooseCheckingKey(ByteStream& launcher, const GivenKey& given) {
    CheckingKey choice;
    // The search runs even with --pubkey, because SignatureHint needs the image's key to tell
    // whether the given one differs from it.
    const StubKeySearch search = FindStubKey(launcher, choice.imageKey);
    choice.imageKeyFound = search == StubKeySearch::Found;
    choice.imageBlank = search == StubKeySearch::Blank;
    if (choice.imageKeyFound && !given.given) {
        choice.chosen = true;
        choice.key = choice.imageKey;
        choice.source = "trusted by the launcher's own image";
        return choice;
    }
    ChooseOutsideKey(given,
                     choice.imageBlank ? "the launcher's image is a blank stub" : "its image names no key to check with",
                     choice);
    return choice;
}

CheckingKey ChooseSingleFileKey(const GivenKey& given) {
    CheckingKey choice;
    ChooseOutsideKey(given, "a file other than a launcher names no key to check with", choice);
    return choice;
}

std::string NoKeyRefusal(const std::string& path, const CheckingKey& choice) {
    // Fits only a choice without a key; with one, source would name where the key came from and
    // the sentence would contradict itself.
    return path + ": " + choice.source + ", and this sfxmake has none built in: give the signer's public key with --pubkey";
}

std::string CheckingKeyLine(const CheckingKey& choice) {
    return "key         " + (choice.chosen ? KeyLabel(choice.key) : std::string("none")) + " (" + choice.source +
           ")";
}

std::string SignatureHint(const CheckingKey& choice) {
    if (!choice.imageKeyFound) return "the file changed after signing, or it was signed with another key";
    // If the keys are the same, the choice of key cannot explain the failure, and the last line
    // applies.
    if (!SameKey(choice.key, choice.imageKey)) {
        return "checked with a key the stub does not trust: its image trusts " + KeyLabel(choice.imageKey);
    }
    return "the file changed after signing, or it was signed with a key its stub does not trust";
}

std::string BuiltInKeyText(const BuiltInKey& builtIn) {
    if (!builtIn.key) return "none: a file that names no key is checked only with --pubkey";
    return KeyLabel(*builtIn.key) + " (" + BuiltInKeyOrigin(builtIn) + ")";
}
