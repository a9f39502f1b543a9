#include "container/package_record.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

const char kFullRecordMagic[16] = {'K', 'V', 'O', 's', 'e', 't', 'u', 'p', 'F', 'P', 'k', 'g', 'F', 'i', 'l', 'e'};
const char kDuplicateRecordMagic[16] = {'K', 'V', 'O', 's', 'e', 't', 'u', 'p', 'D', 'P', 'k', 'g', 'F', 'i', 'l', 'e'};

Status ReadPackageRecord(ByteStream& stream, std::uint8_t*& content, std::uint32_t& contentLength) {
    stream.Seek(0, SEEK_SET);
    char magic[16];
    std::uint32_t got = 0;
    if (!stream.Read(magic, sizeof magic, &got) || got != sizeof magic ||
        std::memcmp(magic, kFullRecordMagic, sizeof magic) != 0) {
        return SFX_E_PACKAGE;
    }
    content = nullptr;
    const std::uint32_t uncompressedSize = ReadU32LE(stream);
    const std::uint32_t compressedSize = ReadU32LE(stream);
    auto* output = static_cast<std::uint8_t*>(std::malloc(uncompressedSize ? uncompressedSize : 1));
    if (!output) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    uLongf produced = uncompressedSize;
    int inflated;
    {
        StreamBlock compressed(stream, compressedSize);
        if (!compressed) {
            std::free(output);
            return SFX_ERROR_NOT_ENOUGH_MEMORY;
        }
        inflated = uncompress(output, &produced, compressed.get(), compressedSize);
    }
    if (inflated != Z_OK) {
        std::free(output);
        return SFX_E_PACKAGE;
    }
    content = output;
    contentLength = static_cast<std::uint32_t>(produced);
    return SFX_OK;
}
