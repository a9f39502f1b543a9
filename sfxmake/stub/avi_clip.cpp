/*
 * Decides whether an AVI clip suits the animation control by walking its RIFF structure, without
 * decoding any frame. Chunks splits a byte range into its direct children and is applied three
 * times, each time one level deeper: to the file, to the header list and to each stream list. Each
 * level's bounds are checked before the next is entered, so the field reads stay inside the clip.
 */
#include "stub/avi_clip.h"

#include <cstring>

#include "stub/pe_layout.h"

namespace {
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;

// False, not an error, when fewer than four bytes are left at `at`.
bool Is(const Bytes& data, std::size_t at, const char* fourcc) {
    return at + 4 <= data.size() && std::memcmp(data.data() + at, fourcc, 4) == 0;
}

struct Chunk {
    std::size_t at;    // of its four-character code
    std::size_t body;  // of its content
    std::size_t size;  // of its content
};

// The chunks directly inside [begin, end), each padded to an even size.
bool Chunks(const Bytes& data, std::size_t begin, std::size_t end, std::vector<Chunk>& chunks) {
    for (std::size_t at = begin; at < end;) {
        if (end - at < 8) return false;
        const std::size_t size = GetU32(data, at + 4);
        // Compared with the room left instead of adding to `at`, so a huge stated size cannot wrap
        // round.
        if (size > end - at - 8) return false;
        chunks.push_back({at, at + 8, size});
        // A chunk of 5 bytes takes 8 + 5 + 1 = 14. If the last chunk's padding byte is missing,
        // `at` passes `end` by one and the loop simply ends.
        at += 8 + size + (size & 1);
    }
    return true;
}
}  // namespace

bool CheckAnimationClip(const Bytes& clip, std::string& error) {
    if (!Is(clip, 0, "RIFF") || !Is(clip, 8, "AVI ")) {
        error = "not an AVI file (no RIFF AVI header)";
        return false;
    }
    // The RIFF size does not count its own first 8 bytes. A size too small to reach offset 12
    // yields no chunks and fails below for want of a header list.
    const std::size_t riffEnd = 8 + static_cast<std::size_t>(GetU32(clip, 4));
    std::vector<Chunk> top;
    if (riffEnd > clip.size() || !Chunks(clip, 12, riffEnd, top)) {
        error = "an AVI file cut short or damaged (its chunks run past its end)";
        return false;
    }
    const Chunk* headers = nullptr;
    bool movie = false;
    for (const Chunk& chunk : top) {
        if (!Is(clip, chunk.at, "LIST") || chunk.size < 4) continue;
        // Points into `top`, which must therefore not grow after this loop.
        if (Is(clip, chunk.body, "hdrl")) headers = &chunk;
        if (Is(clip, chunk.body, "movi")) movie = true;
    }
    std::vector<Chunk> headerChunks;
    if (!headers || !movie || !Chunks(clip, headers->body + 4, headers->body + headers->size, headerChunks)) {
        error = "an AVI file without its header list or its movie data";
        return false;
    }
    int videoStreams = 0;
    for (const Chunk& list : headerChunks) {
        if (!Is(clip, list.at, "LIST") || list.size < 4 || !Is(clip, list.body, "strl")) continue;
        std::vector<Chunk> stream;
        if (!Chunks(clip, list.body + 4, list.body + list.size, stream)) {
            error = "an AVI file whose stream header is damaged";
            return false;
        }
        const Chunk* header = nullptr;
        const Chunk* format = nullptr;
        for (const Chunk& chunk : stream) {
            // A stream header under 8 bytes is treated as absent, which keeps the read of its type
            // inside the chunk.
            if (Is(clip, chunk.at, "strh") && chunk.size >= 8) header = &chunk;
            if (Is(clip, chunk.at, "strf")) format = &chunk;
        }
        if (!header) {
            error = "an AVI file with a stream that has no header";
            return false;
        }
        if (!Is(clip, header->body, "vids")) {
            error = "a clip with a sound or other non-video stream; the animation control plays silent clips only";
            return false;
        }
        // 40 bytes is the length of a BITMAPINFOHEADER, so the depth at 14 and the compression at
        // 16 are there to read.
        if (!format || format->size < 40) {
            error = "an AVI file whose video stream has no bitmap format";
            return false;
        }
        const std::uint32_t compression = GetU32(clip, format->body + 16);
        const std::uint16_t bits = GetU16(clip, format->body + 14);
        // RLE8 is accepted only together with 8 bits per pixel.
        if (compression != kBiRgb && !(compression == kBiRle8 && bits == 8)) {
            error = "a compressed clip; the animation control plays uncompressed or RLE8-compressed video only";
            return false;
        }
        ++videoStreams;
    }
    // Zero is possible too, when the header list holds no stream list.
    if (videoStreams != 1) {
        error = "an AVI file with " + std::to_string(videoStreams) + " video streams; the animation control plays one";
        return false;
    }
    return true;
}
