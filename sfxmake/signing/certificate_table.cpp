/*
 * Finds the certificate table through the PE data directory, then walks its entries from the
 * table's offset to the end of the file, stopping at the first rule that is broken. The listing's
 * line is built from the same walk, so it reports either the problem or the table's place, size
 * and entry count. Only the layout is examined, not the signatures.
 */
#include "signing/certificate_table.h"

#include <cstdio>

#include "verify/trailers.h"

namespace {
constexpr std::uint32_t kEntryHeaderBytes = 8;
constexpr std::uint16_t kRevision1 = 0x0100;
constexpr std::uint16_t kRevision2 = 0x0200;
constexpr std::uint16_t kTypeX509 = 1;
constexpr std::uint16_t kTypePkcsSignedData = 2;
constexpr std::uint16_t kTypeTsStackSigned = 4;

// Rounds up to a multiple of 8: 13 gives 20, masked to 16, while 16 stays 16.
std::uint32_t Align8(std::uint32_t value) { return (value + 7) & ~7u; }
}  // namespace

bool ReadCertificateTable(ByteStream& stream, CertificateTable& table, std::string& problem) {
    table = CertificateTable();
    const std::uint32_t entryAt = CertificateEntryOffset(stream);
    if (!CertificateEntrySet(stream, entryAt)) return true;
    // Set before the layout checks, so a malformed table also counts as present.
    table.present = true;
    stream.Seek(static_cast<std::int32_t>(entryAt), SEEK_SET);
    table.offset = ReadU32LE(stream);
    table.size = ReadU32LE(stream);
    const std::uint32_t fileSize = stream.Size();
    const std::string where = "the certificate table at " + std::to_string(table.offset) + ", " +
                              std::to_string(table.size) + " bytes";
    if (table.offset % 8 != 0 || table.size % 8 != 0) {
        problem = where + ", is not aligned to 8 bytes";
        return false;
    }
    // The first test keeps the subtraction from wrapping below zero. In a file of 1024 bytes, a
    // table at 1000 must have exactly 24 bytes.
    if (table.offset > fileSize || table.size != fileSize - table.offset) {
        problem = where + ", does not end the file of " + std::to_string(fileSize) + " bytes";
        return false;
    }
    bool signedData = false;
    for (std::uint32_t at = table.offset; at < fileSize;) {
        stream.Seek(static_cast<std::int32_t>(at), SEEK_SET);
        const std::uint32_t length = ReadU32LE(stream);
        const std::uint16_t revision = ReadU16LE(stream);
        const std::uint16_t type = ReadU16LE(stream);
        const bool knownType = type == kTypeX509 || type == kTypePkcsSignedData || type == kTypeTsStackSigned;
        // The lower bound also guarantees that each round moves forward; a length of 0 would
        // otherwise repeat the same entry without end.
        if (length < kEntryHeaderBytes || length > fileSize - at ||
            (revision != kRevision1 && revision != kRevision2) || !knownType) {
            problem = where + ", holds no well-formed certificate entry at " + std::to_string(at);
            return false;
        }
        signedData = signedData || type == kTypePkcsSignedData;
        ++table.entries;
        // The stored length may leave out the padding: an entry of 1234 bytes is followed by the
        // next one 1240 bytes on.
        const std::uint32_t next = Align8(length);
        if (next > fileSize - at) {
            problem = where + ", has an entry at " + std::to_string(at) + " that runs past its end";
            return false;
        }
        at += next;
    }
    // One signed-data entry among the others is enough. A table of size 0 that gets this far also
    // fails here, as the loop never ran.
    if (!signedData) {
        problem = where + ", holds no Authenticode signature (PKCS#7 signed data)";
        return false;
    }
    return true;
}

std::string CertificateTableLine(ByteStream& stream) {
    CertificateTable table;
    std::string problem;
    const std::string label = "authenticode ";
    if (!ReadCertificateTable(stream, table, problem)) return label + "malformed: " + problem;
    if (!table.present) return label + "none (no certificate table)";
    return label + "certificate table at " + std::to_string(table.offset) + ", " + std::to_string(table.size) +
           " bytes, " + std::to_string(table.entries) + (table.entries == 1 ? " entry" : " entries") +
           " (its signatures are not checked here: osslsigncode verify, signtool verify /pa)";
}
