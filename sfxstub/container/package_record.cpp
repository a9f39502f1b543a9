#include "container/package_record.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "container/partial_file.h"

const char kFullRecordMagic[16] = {'K', 'V', 'O', 's', 'e', 't', 'u', 'p', 'F', 'P', 'k', 'g', 'F', 'i', 'l', 'e'};
const char kDuplicateRecordMagic[16] = {'K', 'V', 'O', 's', 'e', 't', 'u', 'p', 'D', 'P', 'k', 'g', 'F', 'i', 'l', 'e'};

namespace {
// The full record's header, read from where the stream stands: its magic, then the sizes of the
// content and of the deflate stream that follows.
bool ReadRecordHeader(ByteStream& stream, std::uint32_t& uncompressedSize, std::uint32_t& compressedSize) {
    char magic[16];
    std::uint32_t got = 0;
    if (!stream.Read(magic, sizeof magic, &got) || got != sizeof magic ||
        std::memcmp(magic, kFullRecordMagic, sizeof magic) != 0) {
        return false;
    }
    uncompressedSize = ReadU32LE(stream);
    compressedSize = ReadU32LE(stream);
    return true;
}

// Deflate spends at least 2 bits on a match of at most 258 bytes, so a stream never inflates to
// more than 1032 times its own length. Room beyond that is never written: a record that declares
// more (any file does to sfxmake's listing, and 4 GiB costs nothing to write) gets no more.
constexpr std::uint64_t kMaxInflateRatio = 1032;
}  // namespace

Status ReadPackageRecord(ByteStream& stream, std::uint8_t*& content, std::uint32_t& contentLength) {
    stream.Seek(0, SEEK_SET);
    std::uint32_t uncompressedSize = 0, compressedSize = 0;
    if (!ReadRecordHeader(stream, uncompressedSize, compressedSize)) return SFX_E_PACKAGE;
    content = nullptr;
    // The stream first, so that only a record that holds its declared stream is given room.
    StreamBlock compressed(stream, compressedSize);
    if (!compressed) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    const std::uint64_t reachable = compressedSize * kMaxInflateRatio;
    uLongf produced = reachable < uncompressedSize ? static_cast<uLongf>(reachable) : uncompressedSize;
    HeapBlock output(produced);
    if (!output.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    const int inflated = uncompress(output.data, &produced, compressed.get(), compressedSize);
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

namespace {
// One zlib inflate state, ended on every path.
class Inflater {
public:
    Inflater() { ready_ = inflateInit(&z) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    explicit operator bool() const { return ready_; }
    z_stream z{};

private:
    bool ready_ = false;
};

// Inflates `compressedSize` bytes from where `input` stands into `output`, or nowhere when it is
// null. Succeeds only when the stream ends within both sizes, as the one-shot call does for the
// directory.
Status InflateInto(ByteStream& input, std::uint32_t compressedSize, std::uint32_t uncompressedSize,
                   FileStream* output) {
    HeapBlock in(kTransferBufferBytes);
    HeapBlock out(kTransferBufferBytes);
    if (!in.data || !out.data) return SFX_ERROR_NOT_ENOUGH_MEMORY;
    Inflater inflater;
    if (!inflater) return SFX_E_PACKAGE;
    z_stream& z = inflater.z;
    std::uint32_t inputLeft = compressedSize;
    std::uint32_t outputLeft = uncompressedSize;
    int inflated = Z_OK;
    while (inflated == Z_OK) {
        if (z.avail_in == 0 && inputLeft != 0) {
            const std::uint32_t piece = std::min(inputLeft, kTransferBufferBytes);
            std::uint32_t got = 0;
            if (!input.Read(in.data, piece, &got) || got != piece) return SFX_E_PACKAGE;
            z.next_in = in.data;
            z.avail_in = piece;
            inputLeft -= piece;
        }
        // No room beyond the declared size: a longer stream stalls and is refused.
        const std::uint32_t room = std::min(outputLeft, kTransferBufferBytes);
        z.next_out = out.data;
        z.avail_out = room;
        inflated = inflate(&z, Z_NO_FLUSH);
        const std::uint32_t produced = room - z.avail_out;
        outputLeft -= produced;
        std::uint32_t done = 0;
        if (output && produced != 0 && (!output->Write(out.data, produced, &done) || done != produced)) {
            return SFX_ERROR_CANNOT_MAKE;
        }
    }
    return inflated == Z_STREAM_END ? SFX_OK : SFX_E_PACKAGE;
}
}  // namespace

namespace {
// Leaves `stream` at the record's compressed stream.
bool SeekToRecordStream(ByteStream& stream, std::uint32_t offset, std::uint32_t size, std::uint32_t& uncompressedSize,
                        std::uint32_t& compressedSize) {
    if (size < kRecordHeaderBytes || !SeekToRange(stream, offset, size)) return false;
    return ReadRecordHeader(stream, uncompressedSize, compressedSize) && compressedSize <= size - kRecordHeaderBytes;
}
}  // namespace

Status InflateRecordToFile(ByteStream& stream, std::uint32_t offset, std::uint32_t size, const char* path) {
    std::uint32_t uncompressedSize = 0, compressedSize = 0;
    if (!SeekToRecordStream(stream, offset, size, uncompressedSize, compressedSize)) return SFX_E_PACKAGE;
    PartialFile file(path);
    if (!file.Open()) return SFX_ERROR_CANNOT_MAKE;
    const Status inflated = InflateInto(stream, compressedSize, uncompressedSize, &file.output);
    if (inflated == SFX_OK) file.Keep();
    return inflated;
}

Status CheckRecordInflates(ByteStream& stream, std::uint32_t offset, std::uint32_t size) {
    std::uint32_t uncompressedSize = 0, compressedSize = 0;
    if (!SeekToRecordStream(stream, offset, size, uncompressedSize, compressedSize)) return SFX_E_PACKAGE;
    return InflateInto(stream, compressedSize, uncompressedSize, nullptr);
}
