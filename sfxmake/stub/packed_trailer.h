#pragma once
#include <cstdint>

#include "common/byte_stream.h"

// True when the self-extract trailer's magic ("KVOsetupSelfExt2") ends at offset `end` of the stream:
// where a packed launcher's signed region ends, or the end of one whose block was cut off. A file
// that has it is a launcher already, never a stub or a single signed file.
bool SelfExtractMagicEndsAt(ByteStream& stream, std::uint32_t end);
