#pragma once
#include <cryptopp/integer.h>

#include <cstddef>
#include <cstdint>

// Byte by byte rather than through Integer's decoder, which reads through Crypto++'s byte-queue
// machinery; the launcher links none of that.
inline CryptoPP::Integer FromBigEndian(const std::uint8_t* bytes, std::size_t count) {
    CryptoPP::Integer value;
    for (std::size_t i = 0; i < count; ++i) value.SetByte(count - 1 - i, bytes[i]);
    return value;
}
