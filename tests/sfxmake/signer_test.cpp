/*
 * Signs digests, binary files and text, then hands the results to the launcher's verifying code,
 * so that both sides are held to one format. The binary tests run over both kinds of key through
 * one table, while text blocks are made with the DSA key. The append calls grow the caller's
 * buffer in place, so a test that needs the unsigned length keeps it beforehand. Refusals must
 * name their reason and leave the buffer unchanged.
 */
#include <algorithm>
#include <cstring>

#include "verify/trailers.h"
#include "fixtures.h"
#include "keys/signer.h"

namespace {
using namespace sfxtest;

class SignerTest : public ScratchTest {};

TEST_F(SignerTest, SignaturesOverDigestsVerifyAndRepeat) {
    const SigningKey key = TestKey();
    struct Case {
        const char* name;
        std::uint8_t first, rest;
    };
    // H is taken whole and big-endian: leading zero bytes and the extremes included.
    const std::vector<Case> cases = {{"zero", 0x00, 0x00}, {"leading-zero", 0x00, 0x5A}, {"ones", 0xFF, 0xFF},
                                     {"mixed", 0x80, 0x01}};
    for (const Case& c : cases) {
        std::uint8_t digest[16];
        // The fill comes first and byte 0 is then set over it, so "leading-zero" is 00 followed by
        // fifteen 5A bytes.
        std::memset(digest, c.rest, sizeof digest);
        digest[0] = c.first;
        std::uint8_t first[kDsaSignatureBytes], second[kDsaSignatureBytes];
        std::string error;
        ASSERT_TRUE(SignDigest(key, digest, first, error)) << error;
        ASSERT_TRUE(SignDigest(key, digest, second, error)) << error;
        // The same key and digest must give the same signature, so signing may not draw a fresh
        // random number each time.
        EXPECT_EQ(std::memcmp(first, second, sizeof first), 0) << c.name;
        EXPECT_EQ(CheckDsaSignatureWithKey(key.publicKey.dsa, digest, first, kDsaSignatureBytes), SFX_OK) << c.name;
        // Flipping the lowest bit of the last byte is the smallest change to the big-endian
        // number, and it must already break the signature.
        digest[15] ^= 1;
        EXPECT_EQ(CheckDsaSignatureWithKey(key.publicKey.dsa, digest, first, kDsaSignatureBytes), SFX_E_SIGNATURE)
            << c.name;
    }
}

// The binary block of each kind: DSA's 48 bytes, or the strong key's 384 signature bytes, their
// length and its own marker; each found and checked by its key alone.
struct BlockKind {
    const char* name;
    SigningKey key;
    std::uint32_t blockBytes;
    // Compared as the last 8 bytes of the signed file, without the string's terminating zero.
    const char* marker;
    SignatureKind kind;
};

std::vector<BlockKind> BlockKinds() {
    return {{"DSA", TestKey(), kBinaryBlockBytes, "KVOSignd", BinaryDsa},
            {"strong", StrongTestKey(), 384 + kStrongBlockTailBytes, "KVOSignR", BinaryRsa}};
}

TEST_F(SignerTest, BinaryBlockCoversTheWholeFile) {
    for (const BlockKind& row : BlockKinds()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BinaryBlockBytes(row.key), row.blockBytes);
        // Sizes 1 and 47 are shorter than the 48-byte DSA block itself: 47 bytes become 95, of
        // which signedLength must still say 47. Size 0 is refused, as EmptyFileGetsNoBinaryBlock
        // checks.
        for (std::size_t size : {1u, 47u, 4096u}) {
            Bytes bytes(size, 0xA5);
            std::string error;
            ASSERT_TRUE(AppendBinarySignature(row.key, bytes, error)) << error;
            ASSERT_EQ(bytes.size(), size + row.blockBytes);
            EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 8, row.marker, 8), 0);
            MemoryStream stream;
            ASSERT_TRUE(stream.Open(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
            SignatureBlock block;
            ASSERT_EQ(FindBlockForKey(stream, row.key.publicKey, block), SFX_OK);
            EXPECT_EQ(block.kind, row.kind);
            EXPECT_EQ(block.signedLength, size);
            EXPECT_EQ(BinaryBlockBytes(block), row.blockBytes);
            EXPECT_EQ(CheckSignedRegion(stream, block, row.key.publicKey), SFX_OK) << size;
            // The other kind's key finds no block of its own here.
            const SigningKey& other = row.kind == BinaryDsa ? BlockKinds()[1].key : BlockKinds()[0].key;
            EXPECT_EQ(VerifyStream(stream, other.publicKey), SFX_E_SIGNATURE) << size;
        }
    }
}

// An image that already names its certificate table (Authenticode put it there, or will) is
// signed as the launcher digests it: its checksum and that entry as zero, whatever they hold.
TEST_F(SignerTest, ImageNamingACertificateTableVerifiesWithItsChecksumSet) {
    for (const BlockKind& row : BlockKinds()) {
        for (const std::string& stub : {StubPath(), Stub64Path()}) {
            SCOPED_TRACE(std::string(row.name) + " " + stub);
            Bytes image = Read(stub);
            MemoryStream stream;
            ASSERT_TRUE(stream.Open(image.data(), static_cast<std::uint32_t>(image.size())));
            std::uint32_t checksumAt = 0;
            // Yields two file offsets, the directory entry's as the result and the checksum's
            // through the pointer. Zero means there is no such entry, and writing there would
            // overwrite the start of the image.
            const std::uint32_t entryAt = CertificateEntryOffset(stream, nullptr, &checksumAt);
            // The stream was opened on the vector's storage, which the append below may move.
            stream.Close();
            ASSERT_NE(entryAt, 0u);
            // Writes little-endian, as PE fields are: 0x0001F00D is laid down as 0D F0 01 00.
            const auto put = [&image](std::uint32_t at, std::uint32_t value) {
                for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            };
            // WIN_CERTIFICATE header (length 16, revision 2, type 2), then 8 bytes of "certificate".
            const Bytes table = {0x10, 0, 0, 0, 0x00, 0x02, 0x02, 0x00, 'c', 'e', 'r', 't', 'i', 'f', 'i', 'c'};
            // A value other than zero makes the test tell: if only one side took the field as
            // zero, the digests would differ.
            put(checksumAt, 0x0001F00D);
            // The entry names where the table will be, not where the file ends now. The signature
            // block goes in between, so an image of 4096 bytes with a DSA block names 4144. Both
            // halves of the entry are set before signing.
            put(entryAt, static_cast<std::uint32_t>(image.size() + row.blockBytes));
            put(entryAt + 4, static_cast<std::uint32_t>(table.size()));
            std::string error;
            ASSERT_TRUE(AppendBinarySignature(row.key, image, error)) << error;
            // The table follows the signature block, so the verifier has to find the block in
            // front of it and not at the end of the file.
            image.insert(image.end(), table.begin(), table.end());
            Write(Path("named.exe"), image);
            EXPECT_EQ(VerifyFileWithKey(Path("named.exe").c_str(), row.key.publicKey), SFX_OK);
        }
    }
}

// Text blocks are the DSA kind's alone: a strong key is refused, not made to sign them.
TEST_F(SignerTest, AStrongKeyMakesNoTextBlock) {
    Bytes text = Text("[Setup]\r\n");
    std::string error;
    EXPECT_FALSE(AppendTextSignature(StrongTestKey(), text, error));
    EXPECT_NE(error.find("binary blocks only"), std::string::npos) << error;
    // A refusal must leave no part of a block behind in the caller's text.
    EXPECT_EQ(text, Text("[Setup]\r\n"));
}

TEST_F(SignerTest, EmptyFileGetsNoBinaryBlock) {
    Bytes empty;
    std::string error;
    EXPECT_FALSE(AppendBinarySignature(TestKey(), empty, error));
    EXPECT_NE(error.find("empty"), std::string::npos) << error;
    EXPECT_TRUE(empty.empty());
}

TEST_F(SignerTest, TextBlockSurvivesLineEndAndControlByteChanges) {
    const SigningKey key = TestKey();
    Bytes text = Text("[Setup]\r\nName=Product\r\n\tIndented\r\n");
    const std::size_t original = text.size();
    std::string error;
    ASSERT_TRUE(AppendTextSignature(key, text, error)) << error;
    // The 2 extra bytes are the line end after the closing marker, which is why the last 10 bytes
    // are compared below: 8 of marker and CR LF.
    ASSERT_EQ(text.size(), original + kTextDsaBlockBytes + 2);
    EXPECT_EQ(std::memcmp(text.data() + original, "KVOSignA", 8), 0);
    EXPECT_EQ(std::memcmp(text.data() + text.size() - 10, "KVOSignA\r\n", 10), 0);
    Write(Path("signed.txt"), text);
    ASSERT_EQ(VerifyFileWithKey(Path("signed.txt").c_str(), key.publicKey), SFX_OK);

    Bytes unixEnds;
    // Drops each CR, those within the block included, so neither the digest nor the search for the
    // block may depend on them.
    std::copy_if(text.begin(), text.end(), std::back_inserter(unixEnds), [](std::uint8_t b) { return b != '\r'; });
    Write(Path("lf.txt"), unixEnds);
    EXPECT_EQ(VerifyFileWithKey(Path("lf.txt").c_str(), key.publicKey), SFX_OK);

    Bytes changed = text;
    // Index 1 is the S of [Setup]. The length stays the same and only the letter's case changes,
    // which must still count as a change to signed text.
    changed[1] = 's';
    Write(Path("changed.txt"), changed);
    EXPECT_EQ(VerifyFileWithKey(Path("changed.txt").c_str(), key.publicKey), SFX_E_SIGNATURE);
}
}  // namespace
