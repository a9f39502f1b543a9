#include "container/package_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "../support/test_files.h"

using testfiles::Bytes;

namespace {

void PutU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes Compress(const Bytes& content) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

Bytes Record(const char* magic, std::uint32_t declaredSize, const Bytes& zlibStream) {
    Bytes record(magic, magic + 16);
    PutU32(record, declaredSize);
    PutU32(record, static_cast<std::uint32_t>(zlibStream.size()));
    record.insert(record.end(), zlibStream.begin(), zlibStream.end());
    record.insert(record.end(), 40, 0x11);
    testfiles::Append(record, "KVOSignd");
    return record;
}

struct Outcome {
    Status status;
    bool contentSet;
    Bytes content;
};

Outcome Read(Bytes record, std::uint32_t startPosition = 0) {
    MemoryStream stream;
    std::uint8_t dummy = 0;
    stream.Open(record.empty() ? &dummy : record.data(), static_cast<std::uint32_t>(record.size()));
    stream.Seek(static_cast<std::int32_t>(startPosition), SEEK_SET);
    std::uint8_t sentinel = 0;
    std::uint8_t* content = &sentinel;
    std::uint32_t length = 0;
    Outcome outcome{ReadPackageRecord(stream, content, length), content != &sentinel, {}};
    if (outcome.status == 0) {
        outcome.content.assign(content, content + length);
        std::free(content);
    } else if (outcome.contentSet) {
        EXPECT_EQ(content, nullptr) << "a failed read after the magic leaves no content";
    }
    return outcome;
}

const Bytes kContent = testfiles::FromText("the setup program's bytes, repeated, repeated, repeated");

TEST(ReadPackageRecord, Outcomes) {
    const Bytes stream = Compress(kContent);
    const std::uint32_t n = static_cast<std::uint32_t>(kContent.size());
    Bytes corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    Bytes cut = Record("KVOsetupFPkgFile", n, stream);
    cut.resize(24 + stream.size() - 1);  // one byte short of the declared zlib stream
    const struct {
        const char* what;
        Bytes record;
        Status status;
        bool contentSet;
    } table[] = {
        {"exact size", Record("KVOsetupFPkgFile", n, stream), 0, true},
        {"room to spare", Record("KVOsetupFPkgFile", n + 100, stream), 0, true},
        {"too little room", Record("KVOsetupFPkgFile", n - 1, stream), SFX_E_PACKAGE, true},
        {"duplicate record", Record("KVOsetupDPkgFile", n, stream), SFX_E_PACKAGE, false},
        {"wrong magic case", Record("kvosetupFPkgFile", n, stream), SFX_E_PACKAGE, false},
        {"corrupt stream", Record("KVOsetupFPkgFile", n, corrupt), SFX_E_PACKAGE, true},
        {"cut inside the stream", cut, SFX_ERROR_NOT_ENOUGH_MEMORY, true},
        {"fewer than 16 bytes", testfiles::FromText("KVOsetupFPkg"), SFX_E_PACKAGE, false},
        {"empty", {}, SFX_E_PACKAGE, false},
    };
    for (const auto& row : table) {
        Outcome got = Read(row.record);
        EXPECT_EQ(got.status, row.status) << row.what;
        EXPECT_EQ(got.contentSet, row.contentSet) << row.what;
        if (row.status == 0) {
            EXPECT_EQ(got.content, kContent) << row.what;
        }
    }
}

TEST(ReadPackageRecord, StartsAtOffsetZeroWhereverTheStreamWas) {
    Outcome got = Read(Record("KVOsetupFPkgFile", static_cast<std::uint32_t>(kContent.size()), Compress(kContent)), 30);
    ASSERT_EQ(got.status, 0u);
    EXPECT_EQ(got.content, kContent);
}

TEST(ReadPackageRecord, EmptyContent) {
    Outcome got = Read(Record("KVOsetupFPkgFile", 0, Compress({})));
    ASSERT_EQ(got.status, 0u);
    EXPECT_TRUE(got.content.empty());
}

}  // namespace
