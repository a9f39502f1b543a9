// A text file signed as text, as the archive carries them: its block found from the end, its
// printable bytes digested and the signature checked with the test key.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "verify/trailers.h"
#include "verify/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    std::uint8_t empty = 0;
    MemoryStream stream;
    if (!stream.Open(bytes.empty() ? &empty : bytes.data(), static_cast<std::uint32_t>(bytes.size()))) std::abort();
    std::uint8_t signature[kDsaSignatureBytes];
    std::uint32_t signedLength = 0;
    if (FindTextSignature(stream, signature, &signedLength) == SFX_OK && signedLength + kTextDsaBlockBytes > size) {
        std::abort();
    }
    VerifyStream(stream, fuzzing::TestPublicKey());

    // Only the printable bytes count, so a copy without the others digests alike.
    std::vector<std::uint8_t> printable;
    for (std::uint8_t b : bytes) {
        if (b >= 0x20 && b <= 0x7F) printable.push_back(b);
    }
    std::uint8_t whole[16], kept[16];
    if (DigestText(bytes.data(), static_cast<std::uint32_t>(bytes.size()), whole) != SFX_OK) std::abort();
    DigestBuffer(printable.data(), static_cast<std::uint32_t>(printable.size()), kept);
    if (std::memcmp(whole, kept, sizeof whole) != 0) std::abort();
    return 0;
}
