#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/byte_stream.h"
#include "verify/trailers.h"
#include "output/file_io.h"
#include "keys/keys.h"

namespace CryptoPP {
class HashTransformation;
}

// DSA over H, the 16 MD5 bytes read as one big-endian 128-bit number (used whole, not hashed
// again), with k from RFC 6979, so the same digest and key always give the same 40 bytes:
// r then s, 20 big-endian bytes each. A strong key is refused: it makes binary blocks only.
bool SignDigest(const SigningKey& key, const std::uint8_t digest[16], std::uint8_t signature[kDsaSignatureBytes],
                std::string& error);

// The binary block over a region fed to it piece by piece, of the key's kind: MD5 signed with DSA
// ("signature · KVOSignd"), or SHA-256 signed by Crypto++'s RSASS<PKCS1v15, SHA256> signer
// ("signature · its length as a little-endian u32 · KVOSignR"). Fed through HashSignedRegion, it
// reads the region as the launcher does.
class RegionSigner {
public:
    explicit RegionSigner(const SigningKey& key);
    ~RegionSigner();
    RegionSigner(const RegionSigner&) = delete;
    RegionSigner& operator=(const RegionSigner&) = delete;

    CryptoPP::HashTransformation& Hash();
    void Update(const std::uint8_t* data, std::size_t length);
    // The block over everything fed so far; false with a message when the key cannot sign.
    bool Finish(Bytes& block, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The bytes a binary block of this key takes: 48 for DSA, the modulus's bytes and 12 for a strong key.
std::uint32_t BinaryBlockBytes(const SigningKey& key);
// The bytes a found binary block takes in its file.
std::uint32_t BinaryBlockBytes(const SignatureBlock& block);
// The same for a block as a launcher's archive found it (its kind and signature bytes); 0 for a
// text kind.
std::uint32_t BinaryBlockBytes(SignatureKind kind, std::uint32_t signatureBytes);

// The text block ("KVOSignA", 80 hex digits, "KVOSignA", CR LF) over the MD5 of a file's canonical
// text form, taken elsewhere; DSA only.
bool TextSignatureBlock(const SigningKey& key, const std::uint8_t digest[16], Bytes& block, std::string& error);

// Signs all of `bytes` and appends the key's binary block. A PE image without a certificate table
// has its checksum cleared first.
bool AppendBinarySignature(const SigningKey& key, Bytes& bytes, std::string& error);
// Signs the canonical text form of `bytes` and appends "KVOSignA", 80 hex digits, "KVOSignA", CR LF.
bool AppendTextSignature(const SigningKey& key, Bytes& bytes, std::string& error);
