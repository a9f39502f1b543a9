#pragma once
#include <string>

#include "common/byte_stream.h"
#include "verify/verify.h"

// The key `--pubkey` named, when it was given.
struct GivenKey {
    bool given = false;
    DsaPublicKey key{};
    std::string path;
};

// The key verify and extract check a launcher with, and where it came from: the one given, else
// the one the launcher's own image trusts (what every user's launcher checks with), else the one
// built into sfxmake.
struct CheckingKey {
    DsaPublicKey key{};
    std::string source;  // in words, for the "key" line
    bool imageKeyFound = false;
    bool imageBlank = false;  // its key slot is empty: no key makes it accept anything
    DsaPublicKey imageKey{};
};

// The image is read through `launcher`, the stream the archive is then checked through.
CheckingKey ChooseCheckingKey(ByteStream& launcher, const GivenKey& given);
// "key         0123456789abcdef (trusted by the launcher's own image)"
std::string CheckingKeyLine(const CheckingKey& choice);
// What a signature that does not verify with the chosen key most likely means.
std::string SignatureHint(const CheckingKey& choice);
