#pragma once
// The one builder of package records for the C++ tests that read them: a header, a zlib stream and
// a binary block whose signature is filler (the readers under test never check it; the files that
// must verify are made by sfxmake or OpenSSL).
#include <zlib.h>

#include <cstdint>

#include "test_files.h"

namespace testfiles {

inline void PutU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The best-compression zlib stream of `content`, as the archive holds it.
inline Bytes Compress(const Bytes& content) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

// A record with any magic and any declared size, around a given stream.
inline Bytes PackageRecord(const char* magic, std::uint32_t declaredSize, const Bytes& zlibStream) {
    Bytes record(magic, magic + 16);
    PutU32(record, declaredSize);
    PutU32(record, static_cast<std::uint32_t>(zlibStream.size()));
    record.insert(record.end(), zlibStream.begin(), zlibStream.end());
    record.insert(record.end(), 40, 0x11);
    Append(record, "KVOSignd");
    return record;
}

// A well-formed full record of `content`.
inline Bytes FullRecord(const Bytes& content) {
    return PackageRecord("KVOsetupFPkgFile", static_cast<std::uint32_t>(content.size()), Compress(content));
}

}  // namespace testfiles
