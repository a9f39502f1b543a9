// sfxmake's readers of files nobody has verified: `list`, `verify` with the test key, and the
// check that a stub to pack is an unsigned PE image.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "inspect.h"
#include "pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzing::Scratch().Write("listed.exe", data, size);
    const int listed = ListLauncher(path);
    const int verified = VerifyLauncher(path, fuzzing::TestPublicKey());
    // Whatever verifies can be listed.
    if (verified == 0 && listed != 0) std::abort();
    std::string error;
    CheckStubImage(path, Bytes(data, data + size), error);
    return 0;
}
