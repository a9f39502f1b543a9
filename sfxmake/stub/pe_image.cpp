#include "stub/pe_image.h"

#include <algorithm>

#include "verify/trailers.h"

bool PrepareStubImage(const std::string& path, Bytes& image, std::string& error) {
    MemoryStream stream;
    PeKind kind = NotPe;
    std::uint32_t entry = 0, checksum = 0;
    if (stream.Open(image.data(), static_cast<std::uint32_t>(image.size()))) {
        entry = CertificateEntryOffset(stream, &kind, &checksum);
    }
    if (kind == NotPe) {
        error = path + ": not a Windows executable (no MZ and PE headers, or an optional header that is "
                       "neither PE32 nor PE32+)";
        return false;
    }
    if (entry == 0) return true;
    if (CertificateEntrySet(stream, entry)) {
        error = path + ": the stub already carries a certificate table (Authenticode signing); "
                       "pack an unsigned stub";
        return false;
    }
    std::fill(image.begin() + checksum, image.begin() + checksum + 4, 0);
    return true;
}

const char* PeKindName(PeKind kind) {
    switch (kind) {
        case Pe32: return "PE32 (32-bit)";
        case Pe32Plus: return "PE32+ (64-bit)";
        default: return "not a PE image";
    }
}
