#pragma once
#include <cstdint>

#include "common/byte_stream.h"
#include "common/heap_block.h"
#include "common/status.h"

extern const char kFullRecordMagic[16];       // "KVOsetupFPkgFile"
extern const char kDuplicateRecordMagic[16];  // "KVOsetupDPkgFile"
constexpr std::uint32_t kRecordHeaderBytes = 24;

// Inflates the full record that starts at offset 0 of the stream. On success `content` is a
// buffer from std::malloc that the caller frees.
Status ReadPackageRecord(ByteStream& stream, std::uint8_t*& content, std::uint32_t& contentLength);

// Inflates the full record at [offset, offset + size) of a stream that holds it among other
// bytes: the directory and the main program of an archive. SFX_E_PACKAGE also when the range does
// not lie inside the stream or does not arrive whole.
Status InflateRecordAt(ByteStream& stream, std::uint32_t offset, std::uint32_t size, HeapBlock& content);

// The same for a record too large to hold: the header is checked first, then `path` is opened and
// the stream inflated straight into it through bounded buffers. SFX_E_PACKAGE as above, and also
// for a stream that is corrupt, needs more input than the record declares or would produce more
// than it declares; SFX_ERROR_CANNOT_MAKE when the file cannot be opened or written. A failure
// after the open removes the file.
Status InflateRecordToFile(ByteStream& stream, std::uint32_t offset, std::uint32_t size, const char* path);
// The same checks with the content thrown away as it comes, for a tool that only verifies.
Status CheckRecordInflates(ByteStream& stream, std::uint32_t offset, std::uint32_t size);
