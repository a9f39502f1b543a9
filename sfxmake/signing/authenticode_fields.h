#pragma once
#include <cstdint>
#include <string>

// What Authenticode signing may change before the table it appends: the PE checksum and the
// certificate-table entry of the data directory, 12 bytes in all. A digest of a file's first
// `length` bytes with those read as zero tells whether anything else changed.
struct GuardedRegion {
    std::uint64_t length = 0;
    std::uint8_t digest[32] = {};
};

// SHA-256 of the file's first `length` bytes (the whole file when `length` is absent) with the
// checksum and the certificate-table entry read as zero. False with errno's reason in `error`.
bool DigestGuardedRegion(const std::string& path, GuardedRegion& region, std::string& error);
bool DigestGuardedRegion(const std::string& path, std::uint64_t length, GuardedRegion& region, std::string& error);
