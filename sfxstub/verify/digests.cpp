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
        if (data[i] >= 0x20 && data[i] <= 0x7F) kept.data[count++] = data[i];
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

Status DigestStreamRange(ByteStream& file, std::int32_t start, std::int32_t end, std::uint8_t digest[16]) {
    std::memset(digest, 0, 16);
    const std::uint32_t fileSize = file.Size();
    if (end <= 0) end += static_cast<std::int32_t>(fileSize);
    if (start < 0 || end < start || static_cast<std::uint32_t>(end) > fileSize) return SFX_E_PACKAGE;
    // The signed region is streamed through one bounded buffer and never held whole.
    HeapBlock chunk(kTransferBufferBytes);
    if (!chunk.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    file.Seek(start, SEEK_SET);
    CryptoPP::Weak::MD5 md5;
    std::uint32_t remaining = static_cast<std::uint32_t>(end - start);
    do {
        std::uint32_t n = remaining < kTransferBufferBytes ? remaining : kTransferBufferBytes;
        // A short read only shows as the signature mismatch that follows.
        file.Read(chunk.data, n);
        md5.Update(chunk.data, n);
        remaining -= n;
    } while (remaining != 0);
    md5.Final(digest);
    return SFX_OK;
}
