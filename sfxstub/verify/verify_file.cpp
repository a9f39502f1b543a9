#include "common/heap_block.h"
#include "verify/trailers.h"
#include "verify/verify.h"

namespace {
Status CheckTextFile(const char* path, std::uint32_t signedLength, const DsaPublicKey& key,
                     const std::uint8_t* signature) {
    FileStream file;
    if (!file.OpenRead(path)) return file.lastError;
    HeapBlock region(signedLength);
    if (!region.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    file.Seek(0, SEEK_SET);
    file.Read(region.data, signedLength);
    file.Close();
    std::uint8_t digest[16];
    const Status status = DigestText(region.data, signedLength, digest);
    if (status != SFX_OK) return status;
    return CheckDsaSignatureWithKey(key, digest, signature, kDsaSignatureBytes);
}
}  // namespace

Status VerifyFileWithKey(const char* path, const DsaPublicKey& key) {
    std::uint8_t signature[kDsaSignatureBytes];
    SignatureKind kind;
    std::uint32_t signedLength = 0;
    Status status = DetectSignature(path, signature, &kind, &signedLength);
    if (status != SFX_OK) return status;
    // A bare digest proves nothing about who made the file.
    if (kind == TextDsa) return CheckTextFile(path, signedLength, key, signature);
    if (kind != BinaryDsa) return SFX_E_SIGNATURE;
    std::uint8_t digest[16];
    status = DigestFileRange(path, 0, static_cast<std::int32_t>(signedLength), digest);
    if (status != SFX_OK) return status;
    return CheckDsaSignatureWithKey(key, digest, signature, kDsaSignatureBytes);
}

Status VerifyFile(const char* path) { return VerifyFileWithKey(path, kBuiltInPublicKey); }
