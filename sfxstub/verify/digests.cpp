#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cstring>

#include "common/byte_stream.h"
#include "common/heap_block.h"
#include "verify/verify.h"

void DigestBuffer(const std::uint8_t* data, std::uint32_t length, std::uint8_t digest[16]) {
    CryptoPP::Weak::MD5 md5;
    md5.Update(data, length);
    md5.Final(digest);
}

Status DigestText(const std::uint8_t* data, std::uint32_t length, std::uint8_t digest[16]) {
    HeapBlock kept(length);
    if (!kept.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (CountsInTextDigest(data[i])) kept.data[count++] = data[i];
    }
    DigestBuffer(kept.data, count, digest);
    return SFX_OK;
}

Status DigestFileRange(const char* path, std::int32_t start, std::int32_t end, std::uint8_t digest[16]) {
    std::memset(digest, 0, 16);
    FileStream file;
    if (!file.OpenRead(path)) return file.lastError;
    return DigestStreamRange(file, start, end, digest);
}

namespace {
// Bytes of a range that the digest reads as zero, whatever the file holds there.
struct ZeroedField {
    std::uint32_t at = 0;
    std::uint32_t bytes = 0;
};

void ZeroOverlap(std::uint8_t* chunk, std::uint32_t chunkAt, std::uint32_t n, const ZeroedField& field) {
    const std::uint32_t from = field.at > chunkAt ? field.at : chunkAt;
    const std::uint32_t fieldEnd = field.at + field.bytes, chunkEnd = chunkAt + n;
    const std::uint32_t to = fieldEnd < chunkEnd ? fieldEnd : chunkEnd;
    if (from < to) std::memset(chunk + (from - chunkAt), 0, to - from);
}

Status FeedRange(ByteStream& file, std::int32_t start, std::int32_t end, const ZeroedField* zeroed,
                 std::uint32_t zeroedCount, RegionSink sink, void* context) {
    const std::uint32_t fileSize = file.Size();
    if (end <= 0) end += static_cast<std::int32_t>(fileSize);
    if (start < 0 || end < start || static_cast<std::uint32_t>(end) > fileSize) return SFX_E_PACKAGE;
    // The signed region is streamed through one bounded buffer and never held whole.
    HeapBlock chunk(kTransferBufferBytes);
    if (!chunk.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    file.Seek(start, SEEK_SET);
    std::uint32_t at = static_cast<std::uint32_t>(start);
    std::uint32_t remaining = static_cast<std::uint32_t>(end - start);
    do {
        std::uint32_t n = remaining < kTransferBufferBytes ? remaining : kTransferBufferBytes;
        // A short read only shows as the signature mismatch that follows.
        file.Read(chunk.data, n);
        for (std::uint32_t i = 0; i < zeroedCount; ++i) ZeroOverlap(chunk.data, at, n, zeroed[i]);
        sink(context, chunk.data, n);
        at += n;
        remaining -= n;
    } while (remaining != 0);
    return SFX_OK;
}

void UpdateHash(void* hash, const std::uint8_t* data, std::uint32_t length) {
    static_cast<CryptoPP::HashTransformation*>(hash)->Update(data, length);
}

Status Md5Of(Status status, CryptoPP::Weak::MD5& md5, std::uint8_t digest[16]) {
    if (status == SFX_OK) md5.Final(digest);
    return status;
}
}  // namespace

Status DigestStreamRange(ByteStream& file, std::int32_t start, std::int32_t end, std::uint8_t digest[16]) {
    std::memset(digest, 0, 16);
    CryptoPP::Weak::MD5 md5;
    return Md5Of(FeedRange(file, start, end, nullptr, 0, UpdateHash, &md5), md5, digest);
}

Status DigestSignedRegion(ByteStream& stream, std::uint32_t signedLength, std::uint8_t digest[16]) {
    std::memset(digest, 0, 16);
    CryptoPP::Weak::MD5 md5;
    return Md5Of(HashSignedRegion(stream, signedLength, md5), md5, digest);
}

Status HashSignedRegion(ByteStream& stream, std::uint32_t signedLength, CryptoPP::HashTransformation& hash) {
    return FeedSignedRegion(stream, signedLength, UpdateHash, &hash);
}

Status FeedSignedRegion(ByteStream& stream, std::uint32_t signedLength, RegionSink sink, void* context) {
    std::uint32_t checksumAt = 0;
    const std::uint32_t entryAt = CertificateEntryOffset(stream, nullptr, &checksumAt);
    // Authenticode signing rewrites the image checksum and the certificate-table entry after the
    // maker's signature was made, and leaves both out of its own hash. The maker signs them as
    // zero, so once the entry names a table both are read as zero; every other byte counts as is.
    const ZeroedField fields[] = {{checksumAt, 4}, {entryAt, 8}};
    const bool authenticode = CertificateEntrySet(stream, entryAt);
    return FeedRange(stream, 0, static_cast<std::int32_t>(signedLength), fields, authenticode ? 2 : 0, sink, context);
}
