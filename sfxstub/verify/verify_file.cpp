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

Status CheckSignedRegion(ByteStream& stream, const SignatureBlock& block, const PublicKey& key) {
    // Offsets go to the descriptor signed: a longer region would be read from the wrong place.
    if (block.signedLength > stream.Size() || block.signedLength > kMaxStreamOffset) return SFX_E_PACKAGE;
    if (key.kind == KeyKind::Rsa) {
        if (block.kind != BinaryRsa) return SFX_E_SIGNATURE;
        std::uint8_t digest[kSha256Bytes];
        const Status status = DigestSignedRegionSha256(stream, block.signedLength, digest);
        if (status != SFX_OK) return status;
        return CheckRsaSignature(key.rsa, digest, block.signature, block.signatureBytes);
    }
    // A bare digest proves nothing about who made the file, and a strong block is no DSA key's.
    if (block.kind == TextDsa) return CheckTextRegion(stream, block.signedLength, key.dsa, block.signature);
    if (block.kind != BinaryDsa) return SFX_E_SIGNATURE;
    std::uint8_t digest[16];
    const Status status = DigestSignedRegion(stream, block.signedLength, digest);
    if (status != SFX_OK) return status;
    return CheckDsaSignatureWithKey(key.dsa, digest, block.signature, kDsaSignatureBytes);
}

Status FindBlockForKey(ByteStream& stream, const PublicKey& key, SignatureBlock& block) {
    return key.kind == KeyKind::Rsa ? FindStrongSignature(stream, block) : FindDsaSignatureBlock(stream, block);
}

Status VerifyStream(ByteStream& stream, const PublicKey& key) {
    SignatureBlock block;
    const Status status = FindBlockForKey(stream, key, block);
    if (status != SFX_OK) return status;
    return CheckSignedRegion(stream, block, key);
}

Status VerifyFileWithKey(const char* path, const PublicKey& key) {
    FileStream file;
    if (!file.OpenRead(path)) return file.lastError;
    return VerifyStream(file, key);
}

Status VerifyFile(const char* path) { return VerifyFileWithKey(path, TrustedPublicKey()); }
