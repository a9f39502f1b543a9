/*
 * Pins down the MD5 digests of a buffer, of filtered text and of a byte range in a file. The
 * buffer digest is held against the RFC 1321 values, and the other tests lean on it, since Md5
 * computes most of what they expect. Digests are compared as hex strings, so a failure prints both
 * sides readably.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"

namespace {

using testfiles::Bytes;
using testfiles::TempDir;

std::string Hex(const std::uint8_t* digest) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string Md5(const std::string& text) {
    std::uint8_t digest[16];
    DigestBuffer(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), digest);
    return Hex(digest);
}

const char* const kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

TEST(DigestBuffer, Rfc1321TestSuite) {
    const struct {
        const char* input;
        const char* md5;
    } suite[] = {
        {"", kEmptyMd5},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& row : suite) EXPECT_EQ(Md5(row.input), row.md5) << '"' << row.input << '"';
}

TEST(DigestText, KeepsOnlyPrintableAsciiAndDel) {
    // Line ends, the tab, the controls 0x01 and 0x1F and the bytes from 0x80 up drop out, while
    // the blank and DEL (0x7F) stay: 15 bytes shrink to 6.
    const std::string noisy = "a\r\nb\tc\x01\x1f\x80\xff\xe9 d\x7f\n";
    std::uint8_t digest[16];
    ASSERT_EQ(DigestText(reinterpret_cast<const std::uint8_t*>(noisy.data()), static_cast<std::uint32_t>(noisy.size()),
                         digest),
              0u);
    EXPECT_EQ(Hex(digest), Md5("abc d\x7f"));
    // A null pointer is accepted with a length of zero and counts as empty text.
    ASSERT_EQ(DigestText(nullptr, 0, digest), 0u);
    EXPECT_EQ(Hex(digest), kEmptyMd5);
}

TEST(DigestFileRange, Ranges) {
    TempDir dir;
    const std::string path = dir.File("data");
    std::string content;
    // Spans two whole transfer buffers and part of a third.
    const int length = static_cast<int>(2 * kTransferBufferBytes) + 5000;
    // The letters repeat every 26 bytes, so a range that starts or ends one byte off gives another
    // digest.
    for (int i = 0; i < length; ++i) content += static_cast<char>('A' + i % 26);
    testfiles::WriteAll(path, testfiles::FromText(content));
    const std::int32_t size = static_cast<std::int32_t>(content.size());
    const std::int32_t kBuffer = static_cast<std::int32_t>(kTransferBufferBytes);
    const struct {
        // An end of zero or below counts back from the file's end: 10 and -10 leave out ten bytes
        // at each side, hence size - 20 bytes. An equal positive start and end is an empty range,
        // while 0 and 0 is the whole file.
        std::int32_t start, end;
        Status status;
        std::string expected;  // MD5 hex, or empty for "16 zero bytes"
    } table[] = {
        {0, size, 0, Md5(content)},
        {0, 0, 0, Md5(content)},
        {100, 0, 0, Md5(content.substr(100))},
        {10, -10, 0, Md5(content.substr(10, content.size() - 20))},
        {2047, 4097, 0, Md5(content.substr(2047, 2050))},
        {kBuffer - 1, 2 * kBuffer + 1, 0, Md5(content.substr(kBuffer - 1, kBuffer + 2))},
        {kBuffer, 2 * kBuffer, 0, Md5(content.substr(kBuffer, kBuffer))},
        {7, 7, 0, kEmptyMd5},
        {size, size, 0, kEmptyMd5},
        {0, size + 1, SFX_E_PACKAGE, ""},
        {-1, 10, SFX_E_PACKAGE, ""},
        {20, 10, SFX_E_PACKAGE, ""},
    };
    for (const auto& row : table) {
        std::uint8_t digest[16];
        // The filler shows that a refused call itself writes the 16 zero bytes instead of leaving
        // the buffer alone.
        std::memset(digest, 0xAB, sizeof digest);
        EXPECT_EQ(DigestFileRange(path.c_str(), row.start, row.end, digest), row.status) << row.start << ".." << row.end;
        EXPECT_EQ(Hex(digest), row.expected.empty() ? std::string(32, '0') : row.expected)
            << row.start << ".." << row.end;
    }
}

TEST(DigestFileRange, MissingFileReportsTheOpenErrorWithAZeroDigest) {
    TempDir dir;
    std::uint8_t digest[16];
    std::memset(digest, 0xAB, sizeof digest);
    // 2 is ENOENT as well as Windows' ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(DigestFileRange(dir.File("none").c_str(), 0, 0, digest), 2u);
    EXPECT_EQ(Hex(digest), std::string(32, '0'));
}

}  // namespace
