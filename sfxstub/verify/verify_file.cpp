#include "common/heap_block.h"
#include "verify/trailers.h"
#include "verify/verify.h"

namespace {
// Only the printable bytes of a text file's region count, so it is read whole.
Status CheckTextRegion(ByteStream& stream, std::uint32_t signedLength, const DsaPublicKey& key,
                       const std::uint8_t* signature) {
    HeapBlock region(signedLength);
    if (!region.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    stream.Seek(0, SEEK_SET);
    stream.Read(region.data, signedLength);
    std::uint8_t digest[16];
    const Status status = DigestText(region.data, signedLength, digest);
    if (status != SFX_OK) return status;
    return CheckDsaSignatureWithKey(key, digest, signature, kDsaSignatureBytes);
}
}  // namespace

Status CheckSignedRegion(ByteStream& stream, const SignatureBlock& block, const DsaPublicKey& key) {
    // Offsets go to the descriptor signed: a longer region would be read from the wrong place.
    if (block.signedLength > stream.Size() || block.signedLength > kMaxStreamOffset) return SFX_E_PACKAGE;
    // A bare digest proves nothing about who made the file.
    if (block.kind == TextDsa) return CheckTextRegion(stream, block.signedLength, key, block.signature);
    if (block.kind != BinaryDsa) return SFX_E_SIGNATURE;
    std::uint8_t digest[16];
    const Status status = DigestSignedRegion(stream, block.signedLength, digest);
    if (status != SFX_OK) return status;
    return CheckDsaSignatureWithKey(key, digest, block.signature, kDsaSignatureBytes);
}

Status VerifyStream(ByteStream& stream, const DsaPublicKey& key) {
    SignatureBlock block;
    const Status status = FindSignatureBlock(stream, block);
    if (status != SFX_OK) return status;
    return CheckSignedRegion(stream, block, key);
}

Status VerifyFileWithKey(const char* path, const DsaPublicKey& key) {
    FileStream file;
    if (!file.OpenRead(path)) return file.lastError;
    return VerifyStream(file, key);
}

Status VerifyFile(const char* path) { return VerifyFileWithKey(path, TrustedPublicKey()); }
