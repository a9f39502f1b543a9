/*
 * Compresses content piece by piece into a single zlib stream. DeflateContent writes the two
 * header bytes, has DeflateChunk append raw deflate data for each piece in order, and closes with
 * the Adler-32 of the uncompressed content. Each piece gets a new deflate state, so only the
 * dictionary links it to the bytes before it. ZlibStreamBound gives an upper size without
 * compressing anything.
 */
#include "archive/chunked_deflate.h"

#include <zlib.h>

#include <algorithm>

namespace {
// zlib's own owner of a deflate state, released on every path.
class Deflater {
public:
    // Negative window bits select raw deflate with a 32 KiB window. A header or checksum around
    // each piece would make the joined stream unreadable.
    Deflater() { ready_ = deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ready_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    explicit operator bool() const { return ready_; }
    z_stream* get() { return &z_; }

private:
    // Zeroed because deflateInit2 reads the allocator fields; null ones select zlib's default
    // allocators.
    z_stream z_{};
    bool ready_ = false;
};
}  // namespace

bool DeflateChunk(const std::uint8_t* dictionary, std::size_t dictionaryBytes, const std::uint8_t* input,
                  std::size_t inputBytes, bool last, Bytes& out, std::string& error) {
    Deflater deflater;
    if (!deflater) {
        error = "zlib could not start deflating";
        return false;
    }
    z_stream* z = deflater.get();
    if (dictionaryBytes != 0 &&
        deflateSetDictionary(z, dictionary, static_cast<uInt>(std::min(dictionaryBytes, kDeflateWindowBytes))) != Z_OK) {
        error = "zlib refused the piece's dictionary";
        return false;
    }
    const std::size_t start = out.size();
    // Room for the worst case and the sync flush's empty stored block, so one call does it all.
    out.resize(start + deflateBound(z, static_cast<uLong>(inputBytes)) + 16);
    z->next_in = const_cast<Bytef*>(input);
    z->avail_in = static_cast<uInt>(inputBytes);
    z->next_out = out.data() + start;
    z->avail_out = static_cast<uInt>(out.size() - start);
    const int result = deflate(z, last ? Z_FINISH : Z_SYNC_FLUSH);
    // Leftover input or the wrong result means the piece is incomplete. `out` keeps its enlarged
    // size on failure, so the caller must discard it.
    if ((last ? result != Z_STREAM_END : result != Z_OK) || z->avail_in != 0) {
        error = "zlib could not compress the record's content";
        return false;
    }
    out.resize(out.size() - z->avail_out);
    return true;
}

std::uint64_t ZlibStreamBound(std::uint64_t contentBytes) {
    // Rounds up generously: 2.5 MiB counts 3 pieces, and exactly 2 MiB also counts 3 though two
    // are made. The final 6 is the 2-byte header plus the 4-byte Adler-32.
    const std::uint64_t pieces = contentBytes / kDeflateChunkBytes + 1;
    // compressBound covers a stored piece with zlib's 6 bytes of wrapping; the flush adds 5.
    return contentBytes + pieces * (compressBound(kDeflateChunkBytes) - kDeflateChunkBytes + 16) + 6;
}

bool DeflateContent(const std::uint8_t* content, std::size_t contentBytes, Bytes& stream, std::string& error) {
    stream.assign(kZlibHeader, kZlibHeader + sizeof kZlibHeader);
    std::size_t at = 0;
    // Runs once even for empty content, because the stream still needs a final block. For 2.5 MiB
    // the pieces start at 0, 1 and 2 MiB, with windows of 0, 32 and 32 KiB, and only the third is
    // last.
    do {
        const std::size_t piece = std::min(contentBytes - at, kDeflateChunkBytes);
        const std::size_t window = std::min(at, kDeflateWindowBytes);
        const bool last = at + piece == contentBytes;
        if (!DeflateChunk(content + at - window, window, content + at, piece, last, stream, error)) return false;
        at += piece;
    } while (at < contentBytes);
    AppendU32BE(stream, static_cast<std::uint32_t>(adler32_z(adler32(0, nullptr, 0), content, contentBytes)));
    return true;
}

void AppendU32BE(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
