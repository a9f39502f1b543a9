// The signature finders and the package reader over arbitrary bytes: they run on every file the
// launcher is handed, before anything about it is trusted.
#include <cstdlib>
#include <vector>

#include "container/package_record.h"
#include "verify/trailers.h"

namespace {
// A record declares its own output size and is only ever inflated once its file is verified, into
// a buffer of that size; up to this much the fuzzer lets the allocation happen, above it the
// allocator's refusal is all there is to see.
constexpr std::uint32_t kLargestRecord = 64u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    std::uint8_t out[40];
    std::uint32_t signedLength = 0;
    MemoryStream stream;
    std::uint8_t empty = 0;
    stream.Open(bytes.empty() ? &empty : bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (FindBinarySignature(stream, out, &signedLength) == SFX_OK && signedLength + 48 > bytes.size()) std::abort();
    if (FindTextSignature(stream, out, &signedLength) == SFX_OK && signedLength + 96 > bytes.size()) std::abort();
    if (FindTextDigest(stream, out, &signedLength) == SFX_OK && signedLength + 48 > bytes.size()) std::abort();
    // A strong block that was found holds 1 to 512 signature bytes, all of them inside the file.
    SignatureBlock strong;
    if (FindStrongSignature(stream, strong) == SFX_OK &&
        (strong.kind != BinaryRsa || strong.signatureBytes == 0 || strong.signatureBytes > kRsaMaxSignatureBytes ||
         std::uint64_t{strong.signedLength} + strong.signatureBytes + kStrongBlockTailBytes > bytes.size())) {
        std::abort();
    }
    stream.Seek(16, SEEK_SET);
    if (ReadU32LE(stream) <= kLargestRecord) {
        std::uint8_t* content = nullptr;
        std::uint32_t contentLength = 0;
        if (ReadPackageRecord(stream, content, contentLength) == SFX_OK) std::free(content);
        HeapBlock inflated;
        InflateRecordAt(stream, 0, static_cast<std::uint32_t>(bytes.size()), inflated);
    }
    return 0;
}
