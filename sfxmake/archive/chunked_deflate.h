#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/file_io.h"

// A record's content is deflated in pieces of kDeflateChunkBytes. Each piece is primed with the
// 32 KiB of content before it and ends on a byte boundary (a sync flush), so the pieces can be
// deflated on any number of threads and joined, in order, into one standard zlib stream that every
// inflater reads and that is the same bytes whatever the number of threads.
constexpr std::size_t kDeflateChunkBytes = 1u << 20;
constexpr std::size_t kDeflateWindowBytes = 32u * 1024;
// Best compression, the default 32 KiB window: the header every record has always begun with.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0xDA};

// Raw deflate of one piece, appended to `out`. `dictionary` is the content just before the piece
// (at most kDeflateWindowBytes; none for the first); the last piece ends the stream.
bool DeflateChunk(const std::uint8_t* dictionary, std::size_t dictionaryBytes, const std::uint8_t* input,
                  std::size_t inputBytes, bool last, Bytes& out, std::string& error);

// The most bytes the whole zlib stream of `contentBytes` can take.
std::uint64_t ZlibStreamBound(std::uint64_t contentBytes);

// The zlib stream of content held in memory, made of the same pieces as a streamed one.
bool DeflateContent(const std::uint8_t* content, std::size_t contentBytes, Bytes& stream, std::string& error);

void AppendU32BE(Bytes& out, std::uint32_t value);
