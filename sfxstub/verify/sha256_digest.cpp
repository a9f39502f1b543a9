/*
 * Hashes a stream's signed region with SHA-256, fed piece by piece through a callback that takes
 * the hash as its context.
 */
#include <cstring>

#include "verify/sha256.h"
#include "verify/verify.h"

namespace {
void UpdateSha256(void* hash, const std::uint8_t* data, std::uint32_t length) {
    static_cast<Sha256*>(hash)->Update(data, length);
}
}  // namespace

Status DigestSignedRegionSha256(ByteStream& stream, std::uint32_t signedLength, std::uint8_t digest[kSha256Bytes]) {
    // On failure the caller finds zeros here.
    std::memset(digest, 0, kSha256Bytes);
    Sha256 sha256;
    const Status status = FeedSignedRegion(stream, signedLength, UpdateSha256, &sha256);
    if (status == SFX_OK) sha256.Final(digest);
    return status;
}
