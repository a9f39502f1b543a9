/*
 * Hashes the start of a file with the PE checksum and certificate-table entry taken as zero, so
 * digests over the same length agree when only those fields differ. The field offsets are found
 * through one stream; a second pass reads the file in pieces of up to 1 MiB, blanks the fields in
 * memory and feeds the hash.
 */
#include "signing/authenticode_fields.h"

#include <cryptopp/sha.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/byte_stream.h"
#include "output/file_io.h"
#include "platform/file_calls.h"
#include "verify/trailers.h"

namespace {
// Clears the bytes of [fieldAt, fieldAt + count) that fall into the piece read at `pieceAt`.
void Clear(std::vector<std::uint8_t>& piece, std::uint64_t pieceAt, std::size_t pieceBytes, std::uint64_t fieldAt,
           std::uint64_t count) {
    // Offset 0 stands for a field that was not found; nothing is cleared then.
    if (fieldAt == 0) return;
    for (std::uint64_t at = fieldAt; at < fieldAt + count; ++at) {
        // Testing each byte handles a field split between pieces: with 1048576-byte pieces, a
        // 4-byte field at 1048574 loses two bytes in the first and two in the second.
        if (at >= pieceAt && at < pieceAt + pieceBytes) piece[at - pieceAt] = 0;
    }
}
}  // namespace

bool DigestGuardedRegion(const std::string& path, GuardedRegion& region, std::string& error) {
    FileFacts facts;
    if (!StatPath(path, facts)) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return DigestGuardedRegion(path, facts.size, region, error);
}

bool DigestGuardedRegion(const std::string& path, std::uint64_t length, GuardedRegion& region, std::string& error) {
    region.length = length;
    std::uint32_t checksumAt = 0;
    std::uint32_t entryAt = 0;
    {
        FileStream stream;
        // A failed open is not reported here, since the open below reports its own failure.
        if (stream.OpenRead(path.c_str())) entryAt = CertificateEntryOffset(stream, nullptr, &checksumAt);
    }
    const File file(OpenFileStream(path, "rb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    CryptoPP::SHA256 sha;
    std::vector<std::uint8_t> piece(1 << 20);
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t wanted = length - at < piece.size() ? static_cast<std::size_t>(length - at) : piece.size();
        const std::size_t got = std::fread(piece.data(), 1, wanted, file.get());
        // Without this exit, a file that ends before `length` would keep the loop running forever.
        if (got == 0) {
            error = path + ": shorter than " + std::to_string(length) + " bytes";
            return false;
        }
        Clear(piece, at, got, checksumAt, 4);
        Clear(piece, at, got, entryAt, 8);
        sha.Update(piece.data(), got);
        at += got;
    }
    sha.Final(region.digest);
    return true;
}
