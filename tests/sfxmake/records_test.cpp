/*
 * Builds signed package records from content of several shapes and reads each back with the
 * launcher's code, once as a stream to inflate and once as a file whose signature is checked. The
 * byte offsets asserted in between pin the record's layout, which both sides must share.
 */
#include <cstring>

#include "container/package_record.h"
#include "output/file_io.h"
#include "verify/trailers.h"
#include "fixtures.h"
#include "archive/records.h"

namespace {
using namespace sfxtest;

class RecordsTest : public ScratchTest {};

TEST_F(RecordsTest, FullRecordsInflateBackAndVerifyOnTheirOwn) {
    const SigningKey key = TestKey();
    Bytes noise(70000);
    // A fixed formula gives the same bytes on each run, so a failure can be repeated.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const std::vector<Bytes> contents = {Bytes(), Text("x"), Bytes(100000, 'a'), noise};
    for (const Bytes& content : contents) {
        Bytes record;
        std::string error;
        ASSERT_TRUE(MakeFullRecord(key, content, record, error)) << error;
        ASSERT_GE(record.size(), 72u);
        EXPECT_EQ(std::memcmp(record.data(), "KVOsetupFPkgFile", 16), 0);
        // 0x78 0xDA is the zlib header for best compression; the stream starts right after the
        // 24-byte head.
        EXPECT_EQ(record[24], 0x78);
        EXPECT_EQ(record[25], 0xDA);
        // The size is little-endian at offset 20. A compressed size of 100 makes a record of 172
        // bytes: 24 of head, 100 of data and 48 of signature block, with the first 124 signed.
        const std::uint32_t compressedSize = record[20] | record[21] << 8 | record[22] << 16 | record[23] << 24;
        EXPECT_EQ(record.size(), 72u + compressedSize);

        MemoryStream stream;
        ASSERT_TRUE(stream.Open(record.data(), static_cast<std::uint32_t>(record.size())));
        std::uint8_t* inflated = nullptr;
        std::uint32_t length = 0;
        ASSERT_EQ(ReadPackageRecord(stream, inflated, length), SFX_OK);
        EXPECT_EQ(Bytes(inflated, inflated + length), content);
        std::free(inflated);

        Write(Path("record.pkg"), record);
        std::uint32_t signedLength = 0;
        ASSERT_EQ(DetectSignature(Path("record.pkg").c_str(), nullptr, nullptr, &signedLength), SFX_OK);
        EXPECT_EQ(signedLength, 24u + compressedSize);
        EXPECT_EQ(VerifyFileWithKey(Path("record.pkg").c_str(), key.publicKey), SFX_OK);
    }
}

// A record declares its content's size in 32 bits and the launcher takes no file of 2 GiB or more:
// content of exactly that size must be refused before anything is compressed or declared.
TEST_F(RecordsTest, ContentOfTwoGibibytesIsRefused) {
    const Bytes content(kMaxFileBytes);
    Bytes record;
    std::string error;
    EXPECT_FALSE(MakeFullRecord(TestKey(), content, record, error));
    EXPECT_EQ(error, "record content of 2 GiB or more");
    EXPECT_TRUE(record.empty());
}
}  // namespace
