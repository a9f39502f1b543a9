// The DSA check on whatever signature bytes a file carries: 16 digest bytes, then the signature,
// of any length, checked with the test key.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "verify/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return 0;
    // A copy of exactly the given length, so that a read past the signature is caught.
    std::vector<std::uint8_t> signature(data + 16, data + size);
    const auto length = static_cast<std::int32_t>(signature.size());
    const Status status = CheckDsaSignatureWithKey(fuzzing::TestPublicKey().dsa, data, signature.data(), length);
    if (status != SFX_OK && status != SFX_E_SIGNATURE) std::abort();
    if (status == SFX_OK && length != static_cast<std::int32_t>(kDsaSignatureBytes)) std::abort();
    return 0;
}
