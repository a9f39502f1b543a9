#include "container/package_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "../support/records.h"
#include "../support/test_files.h"

using testfiles::Bytes;

namespace {

using testfiles::Compress;
using testfiles::PackageRecord;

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
    Bytes cut = PackageRecord("KVOsetupFPkgFile", n, stream);
    cut.resize(24 + stream.size() - 1);  // one byte short of the declared zlib stream
    const struct {
        const char* what;
        Bytes record;
        Status status;
        bool contentSet;
    } table[] = {
        {"exact size", PackageRecord("KVOsetupFPkgFile", n, stream), 0, true},
        {"room to spare", PackageRecord("KVOsetupFPkgFile", n + 100, stream), 0, true},
        {"too little room", PackageRecord("KVOsetupFPkgFile", n - 1, stream), SFX_E_PACKAGE, true},
        {"duplicate record", PackageRecord("KVOsetupDPkgFile", n, stream), SFX_E_PACKAGE, false},
        {"wrong magic case", PackageRecord("kvosetupFPkgFile", n, stream), SFX_E_PACKAGE, false},
        {"corrupt stream", PackageRecord("KVOsetupFPkgFile", n, corrupt), SFX_E_PACKAGE, true},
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
    Outcome got = Read(PackageRecord("KVOsetupFPkgFile", static_cast<std::uint32_t>(kContent.size()), Compress(kContent)), 30);
    ASSERT_EQ(got.status, 0u);
    EXPECT_EQ(got.content, kContent);
}

// A stream never inflates to more than 1032 times its length, so room beyond that is never
// needed: a record that declares 4 GiB still yields what its stream holds, even the most
// compressible content there is.
TEST(ReadPackageRecord, DeclaredRoomBeyondWhatTheStreamCanYieldIsNotNeeded) {
    const Bytes zeros(1u << 20, 0);
    // zlib's best reaches 1027 to 1 on 8 MiB of zeros: past 1024, short of the bound.
    const Bytes moreZeros(8u << 20, 0);
    const struct {
        const char* what;
        Bytes content;
        std::uint32_t declared;
    } table[] = {
        {"text, 4 GiB declared", kContent, 0xFFFFFFFFu},
        {"1 MiB of zeros, exact", zeros, static_cast<std::uint32_t>(zeros.size())},
        {"1 MiB of zeros, 4 GiB declared", zeros, 0xFFFFFFFFu},
        {"8 MiB of zeros, 4 GiB declared", moreZeros, 0xFFFFFFFFu},
    };
    for (const auto& row : table) {
        Outcome got = Read(PackageRecord("KVOsetupFPkgFile", row.declared, Compress(row.content)));
        ASSERT_EQ(got.status, 0u) << row.what;
        EXPECT_EQ(got.content, row.content) << row.what;
    }
}

TEST(ReadPackageRecord, EmptyContent) {
    Outcome got = Read(PackageRecord("KVOsetupFPkgFile", 0, Compress({})));
    ASSERT_EQ(got.status, 0u);
    EXPECT_TRUE(got.content.empty());
}

}  // namespace

namespace {
// A file that grows shorter after it was opened: the size taken at opening still promises bytes
// that a read no longer finds. A record read only in part is refused, even where the part that
// went missing (here the record's own signature block after its stream) is not one it inflates.
TEST(InflateRecordAt, ARecordReadOnlyInPartIsRefused) {
    Bytes file = PackageRecord("KVOsetupFPkgFile", static_cast<std::uint32_t>(kContent.size()), Compress(kContent));
    const std::uint32_t whole = static_cast<std::uint32_t>(file.size() + 48);
    file.resize(whole, 0x5A);
    testfiles::TempDir dir;
    testfiles::WriteAll(dir.File("record"), file);
    FileStream stream;
    ASSERT_TRUE(stream.OpenRead(dir.File("record").c_str()));
    HeapBlock content;
    ASSERT_EQ(InflateRecordAt(stream, 0, whole, content), 0u) << "the whole record inflates";
    std::filesystem::resize_file(dir.File("record"), whole - 10);
    HeapBlock again;
    EXPECT_EQ(InflateRecordAt(stream, 0, whole, again), SFX_E_PACKAGE);
}
}  // namespace
