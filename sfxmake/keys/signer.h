#pragma once
#include <cstdint>
#include <string>

#include "verify/trailers.h"
#include "output/file_io.h"
#include "keys/keys.h"

// DSA over H, the 16 MD5 bytes read as one big-endian 128-bit number (used whole, not hashed
// again), with k from RFC 6979, so the same digest and key always give the same 40 bytes:
// r then s, 20 big-endian bytes each.
bool SignDigest(const SigningKey& key, const std::uint8_t digest[16], std::uint8_t signature[kDsaSignatureBytes],
                std::string& error);

// The blocks that close a signed file, for a digest taken elsewhere: binary (signature, "KVOSignd")
// over the MD5 of the bytes, text ("KVOSignA", 80 hex digits, "KVOSignA", CR LF) over the MD5 of
// their canonical text form.
bool BinarySignatureBlock(const SigningKey& key, const std::uint8_t digest[16], Bytes& block, std::string& error);
bool TextSignatureBlock(const SigningKey& key, const std::uint8_t digest[16], Bytes& block, std::string& error);

// Signs all of `bytes` and appends the 48-byte binary block: signature, "KVOSignd". A PE image
// without a certificate table has its checksum cleared first.
bool AppendBinarySignature(const SigningKey& key, Bytes& bytes, std::string& error);
// Signs the canonical text form of `bytes` and appends "KVOSignA", 80 hex digits, "KVOSignA", CR LF.
bool AppendTextSignature(const SigningKey& key, Bytes& bytes, std::string& error);
