/*
 * Builds a record in memory: a magic, the plain and the compressed size as little-endian 32-bit
 * numbers, the zlib stream, and finally what AppendBinarySignature adds.
 */
#include "records.h"

#include <zlib.h>

#include "container/package_record.h"
#include "signer.h"

bool MakeFullRecord(const SigningKey& key, const Bytes& content, Bytes& record, std::string& error) {
    if (content.size() >= kMaxFileBytes) {
        error = "record content of 2 GiB or more";
        return false;
    }
    // compressBound gives the worst case, so the buffer can't be too small; compress2 then
    // overwrites the variable with the real size.
    uLongf compressedSize = compressBound(static_cast<uLong>(content.size()));
    Bytes compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, content.data(), static_cast<uLong>(content.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        error = "zlib could not compress the record's content";
        return false;
    }
    if (compressedSize >= kMaxFileBytes - kRecordHeaderBytes - kBinaryBlockBytes) {
        error = "compressed record of 2 GiB or more";
        return false;
    }
    // Cleared only after the size checks and the compression, so those failures leave the caller's
    // record untouched.
    record.clear();
    record.reserve(kRecordHeaderBytes + compressedSize + kBinaryBlockBytes);
    AppendBytes(record, kFullRecordMagic, sizeof kFullRecordMagic);
    AppendU32LE(record, static_cast<std::uint32_t>(content.size()));
    AppendU32LE(record, static_cast<std::uint32_t>(compressedSize));
    AppendBytes(record, compressed.data(), compressedSize);
    return AppendBinarySignature(key, record, error);
}
