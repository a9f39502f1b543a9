#include "pe_image.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr std::uint32_t kPeHeaderPointer = 60;
constexpr std::uint32_t kCoffHeaderBytes = 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint32_t kDirectoryCountAt = 92;  // in the PE32 optional header
constexpr std::uint32_t kDirectoriesAt = 96;
constexpr std::uint32_t kSecurityDirectory = 4;

std::uint32_t U16At(const Bytes& image, std::size_t at) {
    return at + 2 <= image.size() ? image[at] | (image[at + 1] << 8) : 0;
}

std::uint32_t U32At(const Bytes& image, std::size_t at) {
    return at + 4 <= image.size() ? U16At(image, at) | (U16At(image, at + 2) << 16) : 0;
}
}  // namespace

bool CheckStubImage(const std::string& path, const Bytes& image, std::string& error) {
    const std::uint32_t mz = U16At(image, 0);
    const std::size_t pe = U32At(image, kPeHeaderPointer);
    if ((mz != 0x5A4D && mz != 0x4D5A) || pe + 4 + kCoffHeaderBytes > image.size() ||
        std::memcmp(image.data() + pe, "PE\0\0", 4) != 0) {
        error = path + ": not a Windows executable (no MZ and PE headers)";
        return false;
    }
    const std::size_t optional = pe + 4 + kCoffHeaderBytes;
    const std::uint32_t optionalBytes = U16At(image, pe + 4 + 16);
    if (U16At(image, optional) != kPe32Magic || optionalBytes < kDirectoriesAt) {
        error = path + ": not a 32-bit (PE32) executable";
        return false;
    }
    const std::uint32_t directories = U32At(image, optional + kDirectoryCountAt);
    const std::size_t security = optional + kDirectoriesAt + 8 * kSecurityDirectory;
    if (directories > kSecurityDirectory && (U32At(image, security) != 0 || U32At(image, security + 4) != 0)) {
        error = path + ": the stub already carries a certificate table (Authenticode signature); "
                       "pack an unsigned stub";
        return false;
    }
    return true;
}
