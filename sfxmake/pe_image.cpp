/*
 * Checks that a stub is an unsigned PE image and clears its checksum in place.
 * CertificateEntryOffset reads the headers through a stream over the image, and its results, the
 * kind and two offsets, decide the outcome.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstdint>

#include "verify/trailers.h"

namespace {
std::uint32_t U32At(const Bytes& image, std::size_t at) {
    if (at + 4 > image.size()) return 0;
    // Little-endian: the bytes 78 56 34 12 read as 0x12345678.
    return image[at] | (image[at + 1] << 8) | (image[at + 2] << 16) | (static_cast<std::uint32_t>(image[at + 3]) << 24);
}
}  // namespace

bool PrepareStubImage(const std::string& path, Bytes& image, std::string& error) {
    MemoryStream stream;
    PeKind kind = NotPe;
    std::uint32_t entry = 0, checksum = 0;
    // When the stream does not open, kind stays NotPe and the error below covers that case too.
    if (stream.Open(image.data(), static_cast<std::uint32_t>(image.size()))) {
        entry = CertificateEntryOffset(stream, &kind, &checksum);
    }
    if (kind == NotPe) {
        error = path + ": not a Windows executable (no MZ and PE headers, or an optional header that is "
                       "neither PE32 nor PE32+)";
        return false;
    }
    if (entry == 0) return true;
    // A single non-zero half is enough to refuse. Past this check the entry is already zero, so
    // only the checksum needs clearing.
    if (U32At(image, entry) != 0 || U32At(image, entry + 4) != 0) {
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
