#include "container/package_record.h"

#include <zlib.h>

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
    HeapBlock output(uncompressedSize);
    if (!output.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    uLongf produced = uncompressedSize;
    int inflated;
    {
        StreamBlock compressed(stream, compressedSize);
        if (!compressed) return SFX_ERROR_NOT_ENOUGH_MEMORY;
        inflated = uncompress(output.data, &produced, compressed.get(), compressedSize);
    }
    if (inflated != Z_OK) return SFX_E_PACKAGE;
    content = output.release();
    contentLength = static_cast<std::uint32_t>(produced);
    return SFX_OK;
}

Status InflateRecordAt(ByteStream& stream, std::uint32_t offset, std::uint32_t size, HeapBlock& content) {
    if (!SeekToRange(stream, offset, size)) return SFX_E_PACKAGE;
    StreamBlock record(stream, size);
    if (!record) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    if (!record.Complete()) return SFX_E_PACKAGE;
    MemoryStream view;
    if (!view.Open(record.get(), size)) return SFX_E_PACKAGE;
    return ReadPackageRecord(view, content.data, content.length);
}
