// sfxmake's readers of files nobody has verified: `list`, `verify` (of a launcher or a single signed
// file) with the test key and with the key the image trusts, and the checks of a stub to pack (its
// trusted key, no block or archive yet, an unsigned PE image, its checksum cleared).
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "inspect.h"
#include "keys/signed_file.h"
#include "stub/pe_image.h"
#include "keys/stub_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzing::Scratch().Write("listed.exe", data, size);
    const int listed = ListLauncher(path);
    GivenKey testKey;
    testKey.given = true;
    testKey.key = fuzzing::TestPublicKey();
    testKey.path = "test-key.pub.pem";
    const int verified = Verify(path, testKey);
    // No --pubkey: the key the image trusts, else the test key as a build may name it for sfxmake.
    GivenKey unnamed;
    unnamed.builtIn = {&fuzzing::TestPublicKey(), true};
    Verify(path, unnamed);
    // Whatever verifies as a launcher can be listed; a single signed file verifies without an archive.
    FileStream stream;
    const bool launcher = stream.OpenRead(path.c_str()) && IsLauncherFile(stream);
    if (verified == 0 && launcher && listed != 0) std::abort();
    std::string error;
    StubKeyPlan plan;
    CheckStub(path, fuzzing::TestPublicKey(), false, plan, error);
    Bytes image(data, data + size);
    PrepareStubImage(path, image, error);
    return 0;
}
