#pragma once
#include <cstdint>
#include <string>

#include "common/byte_stream.h"

// An Authenticode signature's certificate table, as the PE image's data directory names it.
struct CertificateTable {
    bool present = false;       // the directory entry is set
    std::uint32_t offset = 0;   // a file offset, unlike every other directory's address
    std::uint32_t size = 0;
    std::uint32_t entries = 0;  // WIN_CERTIFICATE structures in it
};

// Reads the directory entry of a PE image open in `stream` and checks the table as the PE/COFF
// format lays it out and Windows' own check reads it: at an offset aligned to 8 bytes, running to
// the end of the file, made of WIN_CERTIFICATE structures (a length that counts their 8-byte
// header, revision 1.0 or 2.0, a known type), each starting 8-aligned, at least one of them
// PKCS#7 signed data. False with the problem in words when the entry is set and the table is not
// so; a file that is no PE image, or whose entry is clear, has none (true, `present` false).
bool ReadCertificateTable(ByteStream& stream, CertificateTable& table, std::string& problem);

// The listing's line on it: where the table is and how large, or that there is none (or what is
// wrong with it). Its signatures are the signing tool's verifier's and Windows' to judge, not ours.
std::string CertificateTableLine(ByteStream& stream);
