#pragma once
#include <cstdint>

#include "common/status.h"
#include "common/byte_stream.h"

extern const char kFullRecordMagic[16];       // "KVOsetupFPkgFile"
extern const char kDuplicateRecordMagic[16];  // "KVOsetupDPkgFile"
constexpr std::uint32_t kRecordHeaderBytes = 24;

// Inflates the full record that starts at offset 0 of the stream. On success `content` is a
// buffer from std::malloc that the caller frees.
Status ReadPackageRecord(ByteStream& stream, std::uint8_t*& content, std::uint32_t& contentLength);
