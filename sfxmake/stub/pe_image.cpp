/*
 * Checks whether a file's bytes can serve as a stub and explains a refusal. PrepareStubImage hands
 * the bytes to ClearImageChecksum and turns its result into an error text that starts with the
 * path. The offsets of the fields come from CertificateEntryOffset, which reads through a stream
 * over the same bytes.
 */
#include "stub/pe_image.h"

#include <algorithm>

#include "verify/trailers.h"

ImageChecksum ClearImageChecksum(Bytes& image) {
    MemoryStream stream;
    PeKind kind = NotPe;
    std::uint32_t entry = 0, checksum = 0;
    // An image that the stream does not open leaves `kind` at NotPe and is refused as such.
    if (stream.Open(image.data(), static_cast<std::uint32_t>(image.size()))) {
        entry = CertificateEntryOffset(stream, &kind, &checksum);
    }
    if (kind == NotPe) return ImageChecksum::NotPe;
    if (entry == 0) return ImageChecksum::Cleared;
    // Tested before the write below, so an image refused for its table keeps its checksum.
    if (CertificateEntrySet(stream, entry)) return ImageChecksum::CertificateTable;
    std::fill(image.begin() + checksum, image.begin() + checksum + 4, 0);
    return ImageChecksum::Cleared;
}

bool PrepareStubImage(const std::string& path, Bytes& image, std::string& error) {
    switch (ClearImageChecksum(image)) {
        case ImageChecksum::Cleared: return true;
        case ImageChecksum::NotPe:
            error = path + ": not a Windows executable (no MZ and PE headers, or an optional header that is "
                           "neither PE32 nor PE32+)";
            return false;
        case ImageChecksum::CertificateTable:
            error = path + ": the stub already carries a certificate table (Authenticode signing); "
                           "pack an unsigned stub";
            return false;
    }
    return false;
}

const char* PeKindName(PeKind kind) {
    switch (kind) {
        case Pe32: return "PE32 (32-bit)";
        case Pe32Plus: return "PE32+ (64-bit)";
        default: return "not a PE image";
    }
}
