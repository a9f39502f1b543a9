#pragma once
#include <cstddef>
#include <cstdint>

// SHA-256 (FIPS 180-4) for the strong signature check. The launcher's own rather than Crypto++'s:
// that one, with its processor detection, would grow the launcher by about 10 KiB, where this one
// costs about 4 KiB. Blocks go through the processor's SHA instructions where it has them and the
// system saves their registers, else through the portable code.
class Sha256 {
public:
    static constexpr std::size_t kDigestBytes = 32;
    Sha256();
    void Update(const std::uint8_t* data, std::size_t length);
    void Final(std::uint8_t digest[kDigestBytes]);

private:
    std::uint32_t state_[8];
    std::uint64_t length_ = 0;
    std::uint8_t block_[64];
    std::size_t used_ = 0;
};

// Which way blocks are hashed; the tests check both on a processor that has SHA instructions.
enum class Sha256Path { Detected, Portable };
void SetSha256Path(Sha256Path path);
bool Sha256UsesShaInstructions();
