/*
 * Builds a signed package record in memory: header, compressed content, then a binary signature.
 * The size limits are checked before the sizes are narrowed to 32 bits.
 */
#include "archive/records.h"

#include "archive/chunked_deflate.h"
#include "container/package_record.h"
#include "keys/signer.h"

// `record` must not be the same object as `content`, whose size is read again after `record` is
// cleared.
bool MakeFullRecord(const SigningKey& key, const Bytes& content, Bytes& record, std::string& error) {
    if (content.size() >= kMaxFileBytes) {
        error = "record content of 2 GiB or more";
        return false;
    }
    Bytes stream;
    if (!DeflateContent(content.data(), content.size(), stream, error)) return false;
    if (stream.size() >= kMaxFileBytes - kRecordHeaderBytes - kBinaryBlockBytes) {
        error = "compressed record of 2 GiB or more";
        return false;
    }
    record.clear();
    record.reserve(kRecordHeaderBytes + stream.size() + kBinaryBlockBytes);
    AppendRecordHeader(record, static_cast<std::uint32_t>(content.size()), static_cast<std::uint32_t>(stream.size()));
    AppendBytes(record, stream.data(), stream.size());
    // Has to come last, since the signature covers the header and stream already in `record`.
    return AppendBinarySignature(key, record, error);
}

void AppendRecordHeader(Bytes& out, std::uint32_t contentBytes, std::uint32_t compressedBytes) {
    AppendBytes(out, kFullRecordMagic, sizeof kFullRecordMagic);
    AppendU32LE(out, contentBytes);
    AppendU32LE(out, compressedBytes);
}
