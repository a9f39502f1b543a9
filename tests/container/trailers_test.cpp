#include "verify/trailers.h"
#include "verify/verify.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../support/test_files.h"

using testfiles::Append;
using testfiles::Bytes;
using testfiles::TempDir;

namespace {

const std::string kHex = "00112233445566778899AABBCCDDEEFF0123456789abcdefFEDCBA98765432100F1E2D3C4B5A6978";

Bytes Signature40() {
    Bytes bytes(40);
    for (int i = 0; i < 40; ++i) bytes[i] = static_cast<std::uint8_t>(0xC0 + i);
    return bytes;
}

Bytes BinaryBlock() {
    Bytes block = Signature40();
    Append(block, "KVOSignd");
    return block;
}

std::string TextDsaBlock(const std::string& hex = kHex) { return "KVOSignA" + hex + "KVOSignA"; }
std::string TextMd5Block() { return "KVO_MD5a" + kHex.substr(0, 32) + "KVO_MD5a"; }

struct Detected {
    Status status = 0xDEAD;
    SignatureKind kind = TextMd5;
    std::uint32_t signedLength = 0xFFFFFFFF;
    Bytes signature = Bytes(40, 0x5A);
};

Detected Detect(const Bytes& file) {
    TempDir dir;
    testfiles::WriteAll(dir.File("f"), file);
    Detected d;
    d.status = DetectSignature(dir.File("f").c_str(), d.signature.data(), &d.kind, &d.signedLength);
    return d;
}

Bytes Filler(std::size_t n, char c = 'x') { return Bytes(n, static_cast<std::uint8_t>(c)); }

TEST(DetectSignature, MissingFileReportsTheOpenError) {
    TempDir dir;
    EXPECT_EQ(DetectSignature(dir.File("nothing").c_str(), nullptr, nullptr, nullptr), 2u);
}

TEST(DetectSignature, BinaryBlockAtTheEnd) {
    Bytes exact = BinaryBlock();  // 48 bytes: the smallest binary-signed file
    Detected d = Detect(exact);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.kind, BinaryDsa);
    EXPECT_EQ(d.signedLength, 0u);
    EXPECT_EQ(d.signature, Signature40());

    Bytes longer = Filler(1000);
    Bytes block = BinaryBlock();
    longer.insert(longer.end(), block.begin(), block.end());
    d = Detect(longer);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.signedLength, 1000u);
}

TEST(DetectSignature, TooShortForABinaryBlockAndNothingElseIsRefusedWithOutputsUntouched) {
    const Bytes block = BinaryBlock();
    Bytes file(block.begin() + 1, block.end());  // 47 bytes
    Detected d = Detect(file);
    EXPECT_EQ(d.status, SFX_E_SIGNATURE);
    EXPECT_EQ(d.signedLength, 0xFFFFFFFFu);
    EXPECT_EQ(d.signature, Bytes(40, 0x5A));
    EXPECT_EQ(Detect(Filler(5000)).status, SFX_E_SIGNATURE);
    EXPECT_EQ(Detect({}).status, SFX_E_SIGNATURE);
}

TEST(DetectSignature, TextBlockWithUpTo99TrailingBytes) {
    const struct {
        std::size_t trailing;
        bool found;
    } table[] = {{0, true}, {2, true}, {99, true}, {100, false}};
    for (const auto& row : table) {
        Bytes file = Filler(300, 'a');
        Append(file, TextDsaBlock());
        Append(file, std::string(row.trailing, '\n'));
        Detected d = Detect(file);
        if (!row.found) {
            EXPECT_EQ(d.status, SFX_E_SIGNATURE) << row.trailing;
            continue;
        }
        ASSERT_EQ(d.status, 0u) << row.trailing;
        EXPECT_EQ(d.kind, TextDsa);
        EXPECT_EQ(d.signedLength, 300u);
        EXPECT_EQ(d.signature[0], 0x00);
        EXPECT_EQ(d.signature[9], 0x99);
        EXPECT_EQ(d.signature[39], 0x78);
    }
}

TEST(DetectSignature, HexDigitsDecodeTheSameInEitherCase) {
    std::string lower = kHex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Bytes upperFile = Filler(10), lowerFile = Filler(10);
    std::string upper = kHex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Append(upperFile, TextDsaBlock(upper) + "\r\n");
    Append(lowerFile, TextDsaBlock(lower) + "\r\n");
    Detected a = Detect(upperFile), b = Detect(lowerFile);
    ASSERT_EQ(a.status, 0u);
    ASSERT_EQ(b.status, 0u);
    EXPECT_EQ(a.signature, b.signature);
}

TEST(DetectSignature, MisplacedOpeningMarkerFailsWithoutTryingEarlierBlocks) {
    Bytes file = Filler(50);
    Append(file, TextDsaBlock());  // a good block first...
    Append(file, "KVOSignA");      // ...then a lone closing marker that decides alone
    EXPECT_EQ(Detect(file).status, SFX_E_SIGNATURE);

    Bytes tooEarly;
    Append(tooEarly, std::string(80, 'F') + "KVOSignA");  // closing marker at 80 < 88
    EXPECT_EQ(Detect(tooEarly).status, SFX_E_SIGNATURE);
}

// The opening marker counts whole: a block whose opening differs from "KVOSignA" in any one of its
// eight bytes is no block.
TEST(DetectSignature, EveryByteOfTheOpeningMarkerCounts) {
    for (std::size_t at = 0; at < 8; ++at) {
        std::string block = TextDsaBlock();
        block[at] = static_cast<char>(block[at] ^ 0x20);
        Bytes file = Filler(50);
        Append(file, block + "\r\n");
        EXPECT_EQ(Detect(file).status, SFX_E_SIGNATURE) << "byte " << at;
    }
}

TEST(DetectSignature, TextDsaFollowedByTextMd5IsTextDsa) {
    Bytes file = Filler(20);
    Append(file, TextDsaBlock());
    Append(file, TextMd5Block());
    Detected d = Detect(file);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.kind, TextDsa);
    EXPECT_EQ(d.signedLength, 20u);
}

TEST(DetectSignature, TextMd5Alone) {
    Bytes file = Filler(7);
    Append(file, TextMd5Block() + "\n");
    Detected d = Detect(file);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.kind, TextMd5);
    EXPECT_EQ(d.signedLength, 7u);
    EXPECT_EQ(d.signature[0], 0x00);
    EXPECT_EQ(d.signature[15], 0xFF);
}

// The two real images: where each keeps its optional header's magic, directory count and data
// directories (the signature 4 bytes and the COFF header 20 bytes after the PE header).
struct Image {
    const char* file;
    std::uint16_t magic;
    std::uint32_t countAt;  // from the optional header's start
    std::uint32_t directoriesAt;
};
const Image kImages[] = {{"/tiny.exe", 0x10B, 92, 96}, {"/tiny64.exe", 0x20B, 108, 112}};

std::uint32_t U32At(const Bytes& file, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}

void PutU32(Bytes& file, std::size_t at, std::uint32_t value) { std::memcpy(file.data() + at, &value, 4); }

// A signed executable: image, binary block, `gap` zero bytes, certificate table.
struct SignedPe {
    Bytes file;
    std::uint32_t tableOffset;
    std::uint32_t optionalHeader;  // offset of the optional header
};

// `headerShift` zero bytes go in before the PE header, and e_lfanew follows them: a header may
// lie anywhere in the file, also beyond the first transfer buffer.
SignedPe MakeSignedPe(const Image& image, std::size_t gap, const char* magic = "MZ", bool markDirectory = true,
                      std::uint32_t headerShift = 0, const Bytes& block = BinaryBlock()) {
    SignedPe pe;
    pe.file = testfiles::ReadAll(testfiles::HostPath(std::string(SFX_TEST_DATA_DIR) + image.file));
    if (pe.file.size() < 64) return pe;
    const std::uint32_t peOffset = U32At(pe.file, 60);
    pe.file.insert(pe.file.begin() + peOffset, headerShift, 0);
    PutU32(pe.file, 60, peOffset + headerShift);
    pe.file.insert(pe.file.end(), block.begin(), block.end());
    pe.file.insert(pe.file.end(), gap, 0);
    pe.tableOffset = static_cast<std::uint32_t>(pe.file.size());
    // WIN_CERTIFICATE header (length 16, revision 2, type 2), then 8 bytes of "certificate".
    const Bytes table = {0x10, 0, 0, 0, 0x00, 0x02, 0x02, 0x00, 'c', 'e', 'r', 't', 'i', 'f', 'i', 'c'};
    pe.file.insert(pe.file.end(), table.begin(), table.end());
    std::memcpy(pe.file.data(), magic, 2);
    pe.optionalHeader = U32At(pe.file, 60) + 4 + 20;
    const std::uint32_t securityEntry = pe.optionalHeader + image.directoriesAt + 4 * 8;
    PutU32(pe.file, securityEntry, markDirectory ? pe.tableOffset : 0);
    PutU32(pe.file, securityEntry + 4, 16);
    return pe;
}

TEST(DetectSignature, BinaryBlockBeforeACertificateTable) {
    const struct {
        std::size_t gap;
        const char* magic;
        bool found;
    } table[] = {{0, "MZ", true}, {6, "MZ", true}, {7, "MZ", true}, {8, "MZ", false},
                 {6, "ZM", true}, {3, "NE", false}};
    for (const Image& image : kImages) {
        for (const auto& row : table) {
            SignedPe pe = MakeSignedPe(image, row.gap, row.magic);
            ASSERT_GT(pe.file.size(), 1000u) << image.file << ": the mingw-built image is missing";
            ASSERT_EQ(pe.file[pe.optionalHeader] | (pe.file[pe.optionalHeader + 1] << 8), image.magic) << image.file;
            Detected d = Detect(pe.file);
            if (!row.found) {
                EXPECT_EQ(d.status, SFX_E_SIGNATURE) << image.file << row.gap << row.magic;
                continue;
            }
            ASSERT_EQ(d.status, 0u) << image.file << row.gap << row.magic;
            EXPECT_EQ(d.kind, BinaryDsa);
            EXPECT_EQ(d.signedLength, pe.tableOffset - row.gap - 48);
            EXPECT_EQ(d.signature, Signature40());
        }
    }
}

// A table so early in the file that its marker has no 40 bytes of signature before it: the block
// would start before the file does, and its signed length would wrap round to nearly 4 GiB.
TEST(DetectSignature, AMarkerTooCloseToTheStartIsNoBlock) {
    for (const Image& image : kImages) {
        for (const std::uint32_t table : {16u, 40u, 47u}) {
            SignedPe pe = MakeSignedPe(image, 0);
            ASSERT_GT(pe.file.size(), 1000u) << image.file << ": the mingw-built image is missing";
            const std::uint32_t securityEntry = pe.optionalHeader + image.directoriesAt + 4 * 8;
            PutU32(pe.file, securityEntry, table);
            std::memcpy(pe.file.data() + table - 8, "KVOSignd", 8);
            Detected d = Detect(pe.file);
            EXPECT_EQ(d.status, SFX_E_SIGNATURE) << image.file << " table at " << table;
            EXPECT_EQ(d.signedLength, 0xFFFFFFFFu) << image.file << " table at " << table;
        }
    }
}

TEST(DetectSignature, ExecutableWithoutCertificateEntryHasNoBinaryBlock) {
    for (const Image& image : kImages) {
        SignedPe pe = MakeSignedPe(image, 0, "MZ", false);
        EXPECT_EQ(Detect(pe.file).status, SFX_E_SIGNATURE) << image.file;
    }
}

// The certificate table is directory 4: a header must declare at least five directories and be
// long enough to hold them, and its magic must be one of the two kinds, or the entry it seems to
// have is not one.
TEST(DetectSignature, CertificateEntryOnlyWhereTheHeaderHoldsIt) {
    enum Damage { None, FourDirectories, HeaderOneByteShort, HeaderJustLongEnough, UnknownMagic };
    const struct {
        Damage damage;
        bool found;
    } table[] = {{None, true}, {FourDirectories, false}, {HeaderOneByteShort, false}, {HeaderJustLongEnough, true},
                 {UnknownMagic, false}};
    for (const Image& image : kImages) {
        for (const auto& row : table) {
            SignedPe pe = MakeSignedPe(image, 0);
            const std::uint32_t sizeField = pe.optionalHeader - 4;  // SizeOfOptionalHeader, 16 into COFF
            const std::uint16_t justEnough = static_cast<std::uint16_t>(image.directoriesAt + 5 * 8);
            switch (row.damage) {
                case None: break;
                case FourDirectories: PutU32(pe.file, pe.optionalHeader + image.countAt, 4); break;
                case HeaderOneByteShort: std::memcpy(pe.file.data() + sizeField, &justEnough, 2); --pe.file[sizeField]; break;
                case HeaderJustLongEnough: std::memcpy(pe.file.data() + sizeField, &justEnough, 2); break;
                case UnknownMagic: pe.file[pe.optionalHeader] = 0x07; break;  // 0x107 (ROM) or 0x207
            }
            MemoryStream stream;
            ASSERT_TRUE(stream.Open(pe.file.data(), static_cast<std::uint32_t>(pe.file.size())));
            PeKind kind = NotPe;
            const std::uint32_t entry = CertificateEntryOffset(stream, &kind);
            EXPECT_EQ(entry != 0, row.found) << image.file << " damage " << row.damage;
            EXPECT_EQ(Detect(pe.file).status, row.found ? 0u : SFX_E_SIGNATURE) << image.file << " damage " << row.damage;
            const PeKind expectedKind = row.damage == UnknownMagic ? NotPe : static_cast<PeKind>(image.magic);
            EXPECT_EQ(kind, expectedKind) << image.file << " damage " << row.damage;
        }
    }
}

// Authenticode signing rewrites an image's checksum and its certificate-table entry. Once the entry
// names a table, the binary digest reads exactly those 12 bytes as zero; every other byte, and
// without a table every byte, counts as it is.
TEST(DigestSignedRegion, ChecksumAndCertificateEntryCountAsZeroOnceATableIsNamed) {
    enum Field { Checksum, Entry };
    // Where the header is moved to: the image as linked, or one field put at or across the end of
    // the first transfer buffer, where the digest must clear it in the second buffer or in both.
    const struct {
        const char* what;
        Field field;
        std::uint32_t at;  // 0: where the linker put it
    } placements[] = {
        {"as linked", Checksum, 0},
        {"checksum past the first buffer", Checksum, kTransferBufferBytes + 8},
        {"entry at the second buffer's start", Entry, kTransferBufferBytes},
        {"checksum across the buffers", Checksum, kTransferBufferBytes - 2},
        {"entry across the buffers", Entry, kTransferBufferBytes - 4},
    };
    const struct {
        const char* what;
        bool tableNamed;
        Field field;
        int from;  // the changed byte, from the field's start
        bool counts;
    } table[] = {
        {"checksum, first byte", true, Checksum, 0, false},
        {"checksum, last byte", true, Checksum, 3, false},
        {"byte before the checksum", true, Checksum, -1, true},
        {"byte after the checksum", true, Checksum, 4, true},
        {"entry, first byte", true, Entry, 0, false},
        {"entry, last byte", true, Entry, 7, false},
        {"byte before the entry", true, Entry, -1, true},
        {"byte after the entry", true, Entry, 8, true},
        {"checksum without a table", false, Checksum, 0, true},
        {"checksum without a table, last byte", false, Checksum, 3, true},
    };
    const auto digestOf = [](Bytes file, std::uint32_t signedLength) {
        MemoryStream stream;
        EXPECT_TRUE(stream.Open(file.data(), static_cast<std::uint32_t>(file.size())));
        Bytes digest(16);
        EXPECT_EQ(DigestSignedRegion(stream, signedLength, digest.data()), 0u);
        return digest;
    };
    for (const Image& image : kImages) {
        for (const auto& placement : placements) {
            const SignedPe linked = MakeSignedPe(image, 0);
            const std::uint32_t linkedAt =
                linked.optionalHeader + (placement.field == Checksum ? 64 : image.directoriesAt + 4 * 8);
            const std::uint32_t shift = placement.at == 0 ? 0 : placement.at - linkedAt;
            for (const auto& row : table) {
                SignedPe pe = MakeSignedPe(image, 0, "MZ", true, shift);
                const std::uint32_t checksumAt = pe.optionalHeader + 64;
                const std::uint32_t entryAt = pe.optionalHeader + image.directoriesAt + 4 * 8;
                if (placement.at != 0) {
                    ASSERT_EQ(placement.field == Checksum ? checksumAt : entryAt, placement.at) << placement.what;
                }
                PutU32(pe.file, checksumAt, 0x0001F00D);
                if (!row.tableNamed) {
                    PutU32(pe.file, entryAt, 0);
                    PutU32(pe.file, entryAt + 4, 0);
                }
                const std::uint32_t signedLength = pe.tableOffset - 48;
                const Bytes as = digestOf(pe.file, signedLength);
                // What the digest must be, worked out here: the region with the 12 bytes cleared or not.
                Bytes region(pe.file.begin(), pe.file.begin() + signedLength);
                if (row.tableNamed) {
                    PutU32(region, checksumAt, 0);
                    PutU32(region, entryAt, 0);
                    PutU32(region, entryAt + 4, 0);
                }
                Bytes expected(16);
                DigestBuffer(region.data(), signedLength, expected.data());
                EXPECT_EQ(as, expected) << image.file << ", " << placement.what << ": " << row.what;

                Bytes changed = pe.file;
                changed[(row.field == Checksum ? checksumAt : entryAt) + row.from] ^= 0x01;
                EXPECT_EQ(digestOf(changed, signedLength) != as, row.counts)
                    << image.file << ", " << placement.what << ": " << row.what;
            }
        }
    }
}

// Headers alone, the PE header at 64, right after the offset that should point to it, and a
// binary block over [0, 512) before a certificate table.
Bytes HeaderAt64(std::uint32_t peOffset) {
    Bytes file(512 + 48 + 16, 0);
    std::memcpy(file.data(), "MZ", 2);
    PutU32(file, 60, peOffset);
    std::memcpy(file.data() + 64, "PE\0\0", 4);
    file[64 + 4 + 16] = 224;  // optional header size
    const std::size_t optional = 64 + 4 + 20;
    file[optional] = 0x0B;
    file[optional + 1] = 0x01;
    PutU32(file, optional + 92, 16);
    PutU32(file, optional + 96 + 4 * 8, 512 + 48);
    PutU32(file, optional + 96 + 4 * 8 + 4, 16);
    std::memcpy(file.data() + 512 + 40, "KVOSignd", 8);
    return file;
}

// An offset of 2 GiB or more reaches the descriptor negative and its seek fails; the bytes where
// the descriptor stood then (the header at 64) must not be read as the header it points to, on
// either kind of stream.
TEST(FindBinarySignature, APeHeaderOffsetOf2GiBOrMoreFindsNothingOnEitherKind) {
    const struct {
        std::uint32_t peOffset;
        bool found;
    } table[] = {{64, true}, {0x80000000u, false}, {0x80000040u, false}, {0xFFFFFFFFu, false}, {0x7FFFFFFFu, false}};
    for (const auto& row : table) {
        Bytes file = HeaderAt64(row.peOffset);
        const Detected d = Detect(file);
        EXPECT_EQ(d.status, row.found ? 0u : SFX_E_SIGNATURE) << std::hex << row.peOffset;
        if (row.found) {
            EXPECT_EQ(d.signedLength, 512u);
        }
        MemoryStream stream;
        ASSERT_TRUE(stream.Open(file.data(), static_cast<std::uint32_t>(file.size())));
        std::uint32_t length = 0;
        EXPECT_EQ(FindBinarySignature(stream, nullptr, &length), row.found ? 0u : SFX_E_SIGNATURE) << std::hex << row.peOffset;
    }
}

TEST(FindBinarySignature, WorksOverAMemoryStreamAndLeavesOutputsOnFailure) {
    Bytes file = Filler(100);
    Bytes block = BinaryBlock();
    file.insert(file.end(), block.begin(), block.end());
    MemoryStream stream;
    ASSERT_TRUE(stream.Open(file.data(), static_cast<std::uint32_t>(file.size())));
    std::uint32_t length = 0;
    EXPECT_EQ(FindBinarySignature(stream, nullptr, &length), 0u);
    EXPECT_EQ(length, 100u);
    stream.Close();
    file.back() = 'D';
    ASSERT_TRUE(stream.Open(file.data(), static_cast<std::uint32_t>(file.size())));
    length = 7;
    EXPECT_EQ(FindBinarySignature(stream, nullptr, &length), SFX_E_SIGNATURE);
    EXPECT_EQ(length, 7u);
}

// Markers are 8 bytes; a longer compare is refused rather than read past the marker's buffer.
TEST(MatchMarker, ComparesUpToEightBytesAndRefusesMore) {
    Bytes file = Filler(8);
    Append(file, "KVOsetupSelfExt2");
    MemoryStream stream;
    ASSERT_TRUE(stream.Open(file.data(), static_cast<std::uint32_t>(file.size())));
    EXPECT_TRUE(MatchMarker(stream, 8, "KVOsetup"));
    EXPECT_TRUE(MatchMarker(stream, 16, "SelfExt2"));
    EXPECT_TRUE(MatchMarker(stream, 8, "KVO", 3));
    EXPECT_FALSE(MatchMarker(stream, 9, "KVOsetup"));
    EXPECT_FALSE(MatchMarker(stream, 20, "SelfExt2"));  // runs past the end
    EXPECT_FALSE(MatchMarker(stream, 8, "KVOsetupSelfExt2", 16));
}

// A strong block: `length` signature bytes, a length field saying `said`, then `marker`.
Bytes StrongBlock(std::uint32_t length = 384, std::uint32_t said = 384, const char* marker = "KVOSignR") {
    Bytes block(length);
    for (std::uint32_t i = 0; i < length; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<std::uint8_t>(said >> (8 * i)));
    Append(block, marker);
    return block;
}

Bytes Join(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct FoundStrong {
    Status status = 0xDEAD;
    SignatureBlock block;
};

FoundStrong FindStrong(Bytes file) {
    MemoryStream stream;
    FoundStrong found;
    if (!stream.Open(file.data(), static_cast<std::uint32_t>(file.size()))) return found;
    found.block.signedLength = 0xFFFFFFFF;
    found.status = FindStrongSignature(stream, found.block);
    return found;
}

TEST(FindStrongSignature, StandsWhereABinaryBlockStands) {
    Bytes file = Filler(1000);
    const Bytes block = StrongBlock();
    file.insert(file.end(), block.begin(), block.end());
    FoundStrong found = FindStrong(file);
    ASSERT_EQ(found.status, 0u);
    EXPECT_EQ(found.block.kind, BinaryRsa);
    EXPECT_EQ(found.block.signedLength, 1000u);
    EXPECT_EQ(found.block.signatureBytes, 384u);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 384, found.block.signature));
    for (const Image& image : kImages) {
        for (const std::size_t gap : {0, 7, 8}) {
            SignedPe pe = MakeSignedPe(image, gap, "MZ", true, 0, StrongBlock(512, 512));
            found = FindStrong(pe.file);
            EXPECT_EQ(found.status, gap < 8 ? 0u : SFX_E_SIGNATURE) << image.file << " gap " << gap;
            if (gap < 8) {
                EXPECT_EQ(found.block.signedLength, pe.tableOffset - gap - 524) << image.file << " gap " << gap;
            }
        }
    }
}

// What a damaged or forged block can say: the finder refuses it, and leaves its output as it was.
TEST(FindStrongSignature, MalformedBlocksAreRefused) {
    const struct {
        const char* what;
        Bytes file;
    } table[] = {
        {"length 0", Join(Filler(50), StrongBlock(0, 0))},
        {"length 513", Join(Filler(600), StrongBlock(513, 513))},
        {"length past the start", StrongBlock(384, 385)},
        {"length 4 GiB less one", Join(Filler(50), StrongBlock(8, 0xFFFFFFFF))},
        {"the DSA marker", Join(Filler(50), StrongBlock(384, 384, "KVOSignd"))},
        {"the marker in lower case", Join(Filler(50), StrongBlock(384, 384, "KVOSignr"))},
        {"cut off in the marker", [] { Bytes cut = StrongBlock(); cut.pop_back(); return cut; }()},
        {"nothing but a marker", testfiles::FromText("KVOSignR")},
    };
    for (const auto& row : table) {
        const FoundStrong found = FindStrong(row.file);
        EXPECT_EQ(found.status, SFX_E_SIGNATURE) << row.what;
        EXPECT_EQ(found.block.signedLength, 0xFFFFFFFFu) << row.what;
    }
    EXPECT_EQ(FindStrong(StrongBlock(384, 384)).block.signedLength, 0u) << "a block that fills the file signs nothing";
}

// The kind is the key's, never the file's: each key finds only blocks of its own kind, and the
// three forms of before never take a strong block for one of theirs.
TEST(FindBlockForKey, EachKeyFindsOnlyItsOwnKind) {
    PublicKey dsa, strong;
    strong.kind = KeyKind::Rsa;
    Bytes strongFile = Join(Filler(100), StrongBlock());
    const Bytes dsaFile = Join(Filler(100), BinaryBlock());
    const Bytes textFile = testfiles::FromText("text\r\n" + TextDsaBlock());
    const struct {
        const char* what;
        const Bytes& file;
        const PublicKey& key;
        Status status;
    } table[] = {
        {"strong block, strong key", strongFile, strong, 0},       {"strong block, DSA key", strongFile, dsa, SFX_E_SIGNATURE},
        {"binary DSA block, strong key", dsaFile, strong, SFX_E_SIGNATURE}, {"binary DSA block, DSA key", dsaFile, dsa, 0},
        {"text DSA block, strong key", textFile, strong, SFX_E_SIGNATURE},  {"text DSA block, DSA key", textFile, dsa, 0},
    };
    for (const auto& row : table) {
        Bytes file = row.file;
        MemoryStream stream;
        ASSERT_TRUE(stream.Open(file.data(), static_cast<std::uint32_t>(file.size())));
        SignatureBlock block;
        EXPECT_EQ(FindBlockForKey(stream, row.key, block), row.status) << row.what;
    }
    const Detected d = Detect(strongFile);
    EXPECT_EQ(d.status, SFX_E_SIGNATURE) << "the 40 bytes a caller gives hold no strong signature";
    EXPECT_EQ(d.signature, Bytes(40, 0x5A));
    MemoryStream stream;
    ASSERT_TRUE(stream.Open(strongFile.data(), static_cast<std::uint32_t>(strongFile.size())));
    SignatureBlock named;
    ASSERT_EQ(FindSignatureBlock(stream, named), 0u) << "naming what a file offers finds it";
    EXPECT_EQ(named.kind, BinaryRsa);
}

}  // namespace
