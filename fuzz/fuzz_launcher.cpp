// A whole launcher file as it is downloaded: its signature block found and checked with each test
// key, the archive opened through the one stream that was checked, and, whether or not the
// signature holds (sfxmake lists and extracts unverified files too), the main program and every
// entry extracted into a scratch folder.
#include <cstdlib>
#include <string>

#include "common/join_path.h"
#include "container/archive.h"
#include "fuzz_support.h"
#include "verify/trailers.h"
#include "verify/verify.h"

namespace {
// Whether the opening got past the signature check.
bool PassedSignature(const ArchiveOpening& opening) {
    return opening.failed == ArchiveCheck::None || static_cast<int>(opening.failed) > static_cast<int>(ArchiveCheck::Signature);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzing::ScratchFolder& scratch = fuzzing::Scratch();
    const std::string path = scratch.Write("launcher.exe", data, size);
    const PublicKey& key = fuzzing::TestPublicKey();

    std::uint8_t signature[kDsaSignatureBytes];
    SignatureKind kind = BinaryDsa;
    std::uint32_t signedLength = 0;
    const Status detected = DetectSignature(path.c_str(), signature, &kind, &signedLength);
    if (detected == SFX_OK && signedLength > size) std::abort();
    // The signed region of a block that was found always lies inside the file.
    std::uint8_t digest[16];
    if (detected == SFX_OK && DigestFileRange(path.c_str(), 0, static_cast<std::int32_t>(signedLength), digest) != SFX_OK) {
        std::abort();
    }
    const Status verified = VerifyFileWithKey(path.c_str(), key);
    if (verified == SFX_OK && (detected != SFX_OK || kind == TextMd5)) std::abort();

    {
        SfxArchive archive;
        if (!archive.stream.OpenRead(path.c_str())) std::abort();
        const ArchiveOpening opening = archive.OpenStream(key);
        // The archive's own check and the file's check decide alike on the same bytes.
        if (PassedSignature(opening) != (verified == SFX_OK)) std::abort();
    }
    {
        // The same with the strong key, which passes only a strong block, and never one the DSA
        // key passed as well.
        const PublicKey& strong = fuzzing::StrongTestPublicKey();
        const Status strongVerified = VerifyFileWithKey(path.c_str(), strong);
        if (strongVerified == SFX_OK && verified == SFX_OK) std::abort();
        SfxArchive archive;
        if (!archive.stream.OpenRead(path.c_str())) std::abort();
        if (PassedSignature(archive.OpenStream(strong)) != (strongVerified == SFX_OK)) std::abort();
    }

    SfxArchive archive;
    if (!archive.stream.OpenRead(path.c_str())) std::abort();
    if (archive.OpenStreamUnverified().status != SFX_OK) return 0;
    const std::string work = scratch.FreshFolder("work");
    archive.ExtractMainProgram(JoinPath(work, "setup.ovr").c_str());
    archive.ExtractAll(work.c_str());
    return 0;
}
