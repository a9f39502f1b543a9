// sfxmake's readers of files nobody has verified: `list`, `verify` with the test key, and the
// preparation of a stub to pack (an unsigned PE image, its checksum cleared).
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
    Bytes image(data, data + size);
    PrepareStubImage(path, image, error);
    return 0;
}
