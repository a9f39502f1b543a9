// The signature finders and the package reader over arbitrary bytes: they run on every file the
// launcher is handed, before anything about it is trusted.
#include <cstdlib>
#include <vector>

#include "container/package_record.h"
#include "verify/trailers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    std::uint8_t out[40];
    std::uint32_t signedLength = 0;
    MemoryStream stream;
    std::uint8_t empty = 0;
    stream.Open(bytes.empty() ? &empty : bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (FindBinarySignature(stream, out, &signedLength) == SFX_OK && signedLength + 48 > bytes.size()) std::abort();
    FindTextSignature(stream, out, &signedLength);
    FindTextDigest(stream, out, &signedLength);
    // A record declares its own output size and is only ever read once its file is verified; keep
    // the declared size small here so the fuzzer explores parsing rather than the allocator.
    stream.Seek(16, SEEK_SET);
    if (ReadU32LE(stream) <= (1u << 20)) {
        std::uint8_t* content = nullptr;
        std::uint32_t contentLength = 0;
        if (ReadPackageRecord(stream, content, contentLength) == SFX_OK) std::free(content);
    }
    return 0;
}
