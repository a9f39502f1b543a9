#pragma once
#include <string>

#include "verify/verify.h"

// How sfxmake names a public key to a person: the first 8 bytes of SHA-256 over its DER
// SubjectPublicKeyInfo (the bytes `pubkey` writes, unarmoured), as 16 lower-case hex digits.
// Two keys with one fingerprint are not told apart, which at 64 bits takes a deliberate search.
std::string KeyFingerprint(const PublicKey& key);
// The key's kind in words, with what it signs over: "DSA-1024/MD5" or "RSA-3072/SHA-256".
std::string KeyKindText(const PublicKey& key);
// The fingerprint, and for a strong key its kind after it: a DSA key is named as it always was.
std::string KeyLabel(const PublicKey& key);
