#pragma once
#include <string>

#include "keys/built_in_key.h"
#include "common/byte_stream.h"
#include "verify/verify.h"

// What a check may go by besides the file itself: the key `--pubkey` named, when it was given, and
// the key this build of sfxmake names, if any.
struct GivenKey {
    bool given = false;
    PublicKey key{};
    std::string path;
    BuiltInKey builtIn{};
};

// The key verify and extract check a file with, and where it came from: the one given, else for a
// launcher the one its own image trusts (what every user's launcher checks with), else the one
// built into sfxmake. Without any of them nothing is checked: the command refuses and asks for
// --pubkey.
struct CheckingKey {
    bool chosen = false;
    PublicKey key{};
    std::string source;  // in words, for the "key" line
    bool imageKeyFound = false;
    bool imageBlank = false;  // its key slot is empty: no key makes it accept anything
    PublicKey imageKey{};
};

// The image is read through `launcher`, the stream the archive is then checked through.
CheckingKey ChooseCheckingKey(ByteStream& launcher, const GivenKey& given);
// A single signed file names no key of its own.
CheckingKey ChooseSingleFileKey(const GivenKey& given);
// The one line with which verify and extract refuse a file that nothing gave a key for.
std::string NoKeyRefusal(const std::string& path, const CheckingKey& choice);
// "key         0123456789abcdef (trusted by the launcher's own image)", a strong key's kind after
// its fingerprint ("0123456789abcdef RSA-3072/SHA-256").
std::string CheckingKeyLine(const CheckingKey& choice);
// What a signature that does not verify with the chosen key most likely means.
std::string SignatureHint(const CheckingKey& choice);
// What --version says of the built-in key: its fingerprint and where it came from, or none.
std::string BuiltInKeyText(const BuiltInKey& builtIn);
