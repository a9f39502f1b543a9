/*
 * Holds the signature check of whole files to OpenSSL-made fixtures: genuine files pass, while
 * altered, unsigned or wrongly keyed ones are refused with the expected status. Altered copies go
 * to a temporary file and are verified by path. Two tests instead hand CheckSignedRegion a memory
 * stream and a block of their own making. The last two look at the keys built into the program.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "verify/trailers.h"
#include "fixtures.h"

namespace {

using testfiles::Bytes;
using testfiles::TempDir;

// Checks with the DSA test key. The directory is removed after the result has been computed, so
// the file is there for the whole check.
Status VerifyBytes(const Bytes& file) {
    TempDir dir;
    testfiles::WriteAll(dir.File("f"), file);
    return VerifyFileWithKey(dir.File("f").c_str(), fixtures::TestKey());
}

Bytes Fixture(const char* name) { return testfiles::ReadAll(fixtures::Path(name)); }

TEST(VerifyFile, AcceptsOpenSslSignedBinaryAndTextFiles) {
    EXPECT_EQ(VerifyFileWithKey(fixtures::Path("binary-signed.bin").c_str(), fixtures::TestKey()), 0u);
    EXPECT_EQ(VerifyFileWithKey(fixtures::Path("text-signed.txt").c_str(), fixtures::TestKey()), 0u);
}

TEST(VerifyFile, MissingFileAndUnsignedOrDigestOnlyFiles) {
    TempDir dir;
    // A file that cannot be opened gives the system's error number, which keeps it apart from a
    // refused signature.
    EXPECT_EQ(VerifyFileWithKey(dir.File("none").c_str(), fixtures::TestKey()), 2u);
    EXPECT_EQ(VerifyBytes(testfiles::FromText("no trailer at all")), SFX_E_SIGNATURE);
    EXPECT_EQ(VerifyBytes(Fixture("md5-only.txt")), SFX_E_SIGNATURE) << "a bare digest proves nothing";
}

TEST(VerifyFile, AnyFlippedBitOfABinarySignedRegionIsRefused) {
    const Bytes good = Fixture("binary-signed.bin");
    // The DSA trailer takes 48 bytes: a 40-byte signature and an 8-byte marker, as PackageRecord
    // lays them out.
    const std::size_t signedLength = good.size() - 48;
    // The first and the last signed byte are among the offsets, so a digest that missed a byte at
    // either end would show.
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{2047}, std::size_t{2048}, signedLength / 2,
                               signedLength - 1}) {
        for (int bit : {0, 7}) {
            Bytes bad = good;
            bad[offset] ^= static_cast<std::uint8_t>(1u << bit);
            EXPECT_EQ(VerifyBytes(bad), SFX_E_SIGNATURE) << "offset " << offset << " bit " << bit;
        }
    }
    Bytes trailing = good;
    trailing.push_back(0);  // the block must be last: now it is neither at the end nor before a table
    EXPECT_EQ(VerifyBytes(trailing), SFX_E_SIGNATURE);
}

TEST(VerifyFile, TextSignatureToleratesLineEndsControlsAndHighBytes) {
    const Bytes good = Fixture("text-signed.txt");
    std::uint32_t signedLength = 0;
    {
        TempDir dir;
        testfiles::WriteAll(dir.File("f"), good);
        // The finder tells where the signed region ends, so the rows below can edit the region and
        // put the untouched block back behind it.
        ASSERT_EQ(DetectSignature(dir.File("f").c_str(), nullptr, nullptr, &signedLength), 0u);
    }
    const std::string region(good.begin(), good.begin() + signedLength);
    const std::string block(good.begin() + signedLength, good.end());
    auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        // The search goes on behind the replacement. Turning "\n" into "\r\n" in "a\nb" finds 1
        // and resumes at 3; resuming at 1 would find the same line feed again without end.
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
        return text;
    };
    // The accepted rows change nothing but bytes outside 0x20 to 0x7F, which the text digest
    // skips; blanks and DEL are signed like letters. The four refused rows need their search text
    // in the fixture, because a replacement that finds nothing leaves a region that still
    // verifies.
    const struct {
        const char* what;
        std::string region;
        Status status;
    } table[] = {
        {"as signed", region, 0},
        {"CR LF to LF", replaceAll(region, "\r\n", "\n"), 0},
        {"LF to CR LF", replaceAll(replaceAll(region, "\r\n", "\n"), "\n", "\r\n"), 0},
        {"tabs and controls added", "\t\x01" + replaceAll(region, "=", "\t=\x1b"), 0},
        {"tabs removed", replaceAll(region, "\t", ""), 0},
        {"high bytes added and removed", "\xff\xfe" + replaceAll(region, "\xc3\xa9", ""), 0},
        {"one letter changed", replaceAll(region, "demo", "demO"), SFX_E_SIGNATURE},
        {"a blank inserted", replaceAll(region, "Name=", "Name ="), SFX_E_SIGNATURE},
        {"a blank removed", replaceAll(region, "blanks   ", "blanks  "), SFX_E_SIGNATURE},
        {"DEL removed", replaceAll(region, "\x7f", ""), SFX_E_SIGNATURE},
    };
    for (const auto& row : table) {
        EXPECT_EQ(VerifyBytes(testfiles::FromText(row.region + block)), row.status) << row.what;
    }
}

// The finder never reports a region past the end, but the check is also called with blocks of its
// caller's making: one that claims more than the stream holds is refused before anything is read
// or allocated for it, of either kind.
TEST(VerifyFile, ARegionPastTheEndIsRefusedUnread) {
    Bytes file(100, 'x');
    MemoryStream stream;
    ASSERT_TRUE(stream.Open(file.data(), static_cast<std::uint32_t>(file.size())));
    const PublicKey strong = fixtures::StrongKey();
    for (const SignatureKind kind : {TextDsa, BinaryDsa, BinaryRsa}) {
        // 101 is one byte too many; the two large values catch signed or wrapping arithmetic, as
        // 0xFFFFFFF0 plus 16 is 0 in 32 bits.
        for (const std::uint32_t length : {101u, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
            SignatureBlock block;
            block.kind = kind;
            block.signedLength = length;
            // The key fits the block's kind, since a mismatch is refused with SFX_E_SIGNATURE and
            // would hide the length check.
            const PublicKey key = kind == BinaryRsa ? strong : PublicKey(fixtures::TestKey());
            EXPECT_EQ(CheckSignedRegion(stream, block, key), SFX_E_PACKAGE) << "kind " << kind << " over " << length;
        }
    }
}

TEST(VerifyFile, AcceptsAnOpenSslSignedStrongFileWithTheStrongKeyAlone) {
    const PublicKey strong = fixtures::StrongKey(), dsa = fixtures::TestKey();
    const struct {
        const char* file;
        // The rows refer to the two keys above, which must outlive the table.
        const PublicKey& key;
        Status status;
    } table[] = {
        {"strong-signed.bin", strong, 0},
        {"strong-signed.bin", dsa, SFX_E_SIGNATURE},
        {"binary-signed.bin", strong, SFX_E_SIGNATURE},  // a valid DSA block never passes a strong key
        {"text-signed.txt", strong, SFX_E_SIGNATURE},
        {"md5-only.txt", strong, SFX_E_SIGNATURE},
    };
    for (const auto& row : table) {
        EXPECT_EQ(VerifyFileWithKey(fixtures::Path(row.file).c_str(), row.key), row.status)
            << row.file << (row.key.kind == KeyKind::Rsa ? " with the strong key" : " with the DSA key");
    }
}

TEST(VerifyFile, AnyChangeToAStrongSignedFileIsRefused) {
    const Bytes good = Fixture("strong-signed.bin");
    // The trailer here is a 384-byte (3072-bit) RSA signature followed by 12 more bytes.
    const std::size_t signedLength = good.size() - 384 - 12;
    const auto verify = [](const Bytes& file) {
        TempDir dir;
        testfiles::WriteAll(dir.File("f"), file);
        return VerifyFileWithKey(dir.File("f").c_str(), fixtures::StrongKey());
    };
    // Without this the refusals below would prove nothing, as a fixture that never verified would
    // give them too.
    ASSERT_EQ(verify(good), 0u);
    // The offset signedLength is the first byte of the signature and good.size() - 13 its last, so
    // both the region and the signature are touched.
    for (std::size_t offset : {std::size_t{0}, std::size_t{2048}, signedLength - 1, signedLength, good.size() - 13}) {
        Bytes bad = good;
        bad[offset] ^= 0x01;
        EXPECT_EQ(verify(bad), SFX_E_SIGNATURE) << "offset " << offset;
    }
    Bytes longer = good;
    longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(signedLength), 0);  // the length field no longer fits
    EXPECT_EQ(verify(longer), SFX_E_SIGNATURE);
}

// A block of the other kind than the key's is refused even when it is handed over directly.
TEST(VerifyFile, TheKeyDecidesTheCheckWhateverBlockIsHandedOver) {
    Bytes region(100, 'x');
    MemoryStream stream;
    ASSERT_TRUE(stream.Open(region.data(), static_cast<std::uint32_t>(region.size())));
    SignatureBlock block;
    // The region matches the stream's 100 bytes exactly, so the length check passes and cannot be
    // the cause of the refusal.
    block.signedLength = 100;
    for (const SignatureKind kind : {TextDsa, BinaryDsa, TextMd5}) {
        block.kind = kind;
        EXPECT_EQ(CheckSignedRegion(stream, block, fixtures::StrongKey()), SFX_E_SIGNATURE) << kind;
    }
    block.kind = BinaryRsa;
    EXPECT_EQ(CheckSignedRegion(stream, block, fixtures::TestKey()), SFX_E_SIGNATURE);
}

TEST(VerifyFile, TheBuiltInKeyIsAWellFormedKeyOfItsKind) {
    const PublicKey trusted = TrustedPublicKey();
    if (trusted.kind == KeyKind::Rsa) {
        std::size_t first = 0;
        while (first < sizeof kBuiltInStrongKey.n && kBuiltInStrongKey.n[first] == 0) ++first;
        // The modulus stands at the end of its slot behind leading zeros, and first counts them.
        // At least 384 bytes must remain; with exactly 384 the top bit must be set as well, or the
        // key would fall short of 3072 bits. A longer modulus needs no such test, and a blank slot
        // fails here.
        EXPECT_LE(first, sizeof kBuiltInStrongKey.n - 384);
        if (first == sizeof kBuiltInStrongKey.n - 384) {
            EXPECT_NE(kBuiltInStrongKey.n[first] & 0x80, 0) << "3072 bits";
        }
        EXPECT_EQ(kBuiltInStrongKey.n[sizeof kBuiltInStrongKey.n - 1] & 1, 1);
    } else {
        // The top bits give p and q their full length, and the low bit of p's last byte makes it
        // odd, as a prime of that size must be.
        EXPECT_NE(kBuiltInPublicKey.p[0] & 0x80, 0);
        EXPECT_NE(kBuiltInPublicKey.q[0] & 0x80, 0);
        EXPECT_EQ(kBuiltInPublicKey.p[127] & 1, 1);
    }
}

// Both slots as configured: the key in its kind's, zeros in the other.
TEST(VerifyFile, TheBuiltInKeysAreTheConfiguredOnes) {
    // TestKey and StrongKey start from a zeroed key, so a file without values stands for an empty
    // slot and is compared as zeros.
    const DsaPublicKey configured = fixtures::TestKey("configured-key.txt");
    EXPECT_EQ(std::memcmp(&configured, &kBuiltInPublicKey, sizeof configured), 0);
    const RsaPublicKey strong = fixtures::StrongKey("configured-strong-key.txt");
    EXPECT_EQ(std::memcmp(&strong, &kBuiltInStrongKey, sizeof strong), 0);
    // The strong key takes precedence: DSA is trusted when the strong slot holds no key.
    EXPECT_EQ(TrustedPublicKey().kind, HoldsKey(strong) ? KeyKind::Rsa : KeyKind::Dsa);
}

}  // namespace
