#pragma once
#include <string>

#include "verify/verify.h"

// How sfxmake names a public key to a person: the first 8 bytes of SHA-256 over its DER
// SubjectPublicKeyInfo (the bytes `pubkey` writes, unarmoured), as 16 lower-case hex digits.
// Two keys with one fingerprint are not told apart, which at 64 bits takes a deliberate search.
std::string KeyFingerprint(const DsaPublicKey& key);
