/*
 * Compares the bytes just before an offset with the launcher's magic; a smaller offset fails
 * before the subtraction could wrap.
 */
#include "stub/packed_trailer.h"

#include <cstring>

#include "container/archive.h"

bool SelfExtractMagicEndsAt(ByteStream& stream, std::uint32_t end) {
    char magic[sizeof kSelfExtractMagic];
    return end >= sizeof magic && SeekToRange(stream, end - sizeof magic, sizeof magic) &&
           stream.Read(magic, sizeof magic) && std::memcmp(magic, kSelfExtractMagic, sizeof magic) == 0;
}
