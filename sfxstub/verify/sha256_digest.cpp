// SHA-256 is built apart from the rest of the launcher's Crypto++: here the library picks the
// processor's SHA instructions at run time where it has them, and its portable code elsewhere.
#include <cryptopp/sha.h>

#include <cstring>

#include "verify/verify.h"

Status DigestSignedRegionSha256(ByteStream& stream, std::uint32_t signedLength, std::uint8_t digest[kSha256Bytes]) {
    std::memset(digest, 0, kSha256Bytes);
    CryptoPP::SHA256 sha256;
    const Status status = HashSignedRegion(stream, signedLength, sha256);
    if (status == SFX_OK) sha256.Final(digest);
    return status;
}
