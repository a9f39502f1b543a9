// The key a stub or launcher trusts, found in its image's sections only, exactly once.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>

#include "archive/builder.h"
#include "container/archive.h"
#include "fixtures.h"
#include "keys/key_fingerprint.h"
#include "keys/keys.h"
#include "keys/stub_checks.h"
#include "stub/stub_key.h"

namespace {
using namespace sfxtest;

std::size_t TagAt(const Bytes& image, const char* tag = kPublicKeyTag) {
    return static_cast<std::size_t>(std::search(image.begin(), image.end(), tag, tag + kPublicKeyTagBytes) - image.begin());
}

std::size_t U16At(const Bytes& image, std::size_t at) { return static_cast<std::size_t>(image[at] | image[at + 1] << 8); }
std::size_t U32At(const Bytes& image, std::size_t at) { return U16At(image, at) | U16At(image, at + 2) << 16; }

// Section header `index`, read straight from the headers: e_lfanew, then the COFF header's
// optional-header size.
std::size_t SectionHeader(const Bytes& image, std::size_t index) {
    const std::size_t pe = U32At(image, 60);
    return pe + 24 + U16At(image, pe + 20) + 40 * index;
}

// The first section's raw data: PointerToRawData of section header 0.
std::size_t FirstSectionData(const Bytes& image) { return U32At(image, SectionHeader(image, 0) + 20); }

struct RawData {
    std::size_t start;
    std::size_t end;
};

// The raw data of the section that holds file offset `at`.
RawData SectionOf(const Bytes& image, std::size_t at) {
    const std::size_t count = U16At(image, U32At(image, 60) + 6);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t header = SectionHeader(image, i);
        const RawData data{U32At(image, header + 20), U32At(image, header + 20) + U32At(image, header + 16)};
        if (data.start <= at && at < data.end) return data;
    }
    return {0, 0};
}

// The last section made longer than one piece of the search, with a copy of the tagged key across
// the boundary of its first two pieces, starting `before` bytes ahead of it.
void CopyAcrossAPieceBoundary(Bytes& image, const Bytes& tagged, std::size_t before) {
    const std::size_t last = SectionHeader(image, U16At(image, U32At(image, 60) + 6) - 1);
    const std::size_t data = U32At(image, last + 20);
    image.resize(data + kTransferBufferBytes + 4096, 0);
    const std::uint32_t size = static_cast<std::uint32_t>(image.size() - data);
    std::memcpy(image.data() + last + 16, &size, 4);
    std::copy(tagged.begin(), tagged.end(), image.begin() + data + kTransferBufferBytes - before);
}

struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    StubKeySearch expected;
};

class StubKeyTest : public ScratchTest, public ::testing::WithParamInterface<std::string> {
protected:
    StubKeySearch Search(Bytes bytes, PublicKey& key) {
        MemoryStream stream;
        EXPECT_TRUE(stream.Open(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        return FindStubKey(stream, key);
    }

    // A launcher from the stub that also packs the stub itself, so its archive holds a second tag.
    Bytes Launcher(const std::string& stub) {
        Write(Path("setup.exe"), Text("MZ the main setup program"));
        BuildOptions options;
        options.stubPath = stub;
        options.inputs = {{EntryKind::Main, Path("setup.exe"), ""}, {EntryKind::Raw, stub, "copy.exe"}};
        options.time = 1700000000;
        Bytes launcher;
        std::string error;
        EXPECT_TRUE(BuildToBytes(options, TestKey(), Path("launcher.exe"), launcher, error)) << error;
        return launcher;
    }
};

TEST_P(StubKeyTest, FindsTheTreesKeyInTheStubAndInLaunchersBuiltFromIt) {
    const Bytes stub = Read(GetParam());
    for (const Bytes& image : {stub, Launcher(GetParam())}) {
        PublicKey key{};
        ASSERT_EQ(Search(image, key), StubKeySearch::Found);
        EXPECT_TRUE(SameKey(key, kBuiltInPublicKey));
    }
}

TEST_P(StubKeyTest, RefusesImagesWithoutExactlyOneKeyInTheirSections) {
    const Bytes stub = Read(GetParam());
    const std::size_t tag = TagAt(stub);
    ASSERT_LT(tag, stub.size());
    const Bytes tagged(stub.begin() + tag, stub.begin() + tag + sizeof(TaggedPublicKey));
    // The strong slot beside it, blank in the tree's stub, and the strong test key's bytes for it.
    const std::size_t strongTag = TagAt(stub, kStrongKeyTag);
    ASSERT_LT(strongTag, stub.size());
    const Bytes strongTagged(stub.begin() + strongTag, stub.begin() + strongTag + sizeof(TaggedStrongKey));
    const RsaPublicKey strong = StrongTestKey().publicKey.rsa;
    const auto stampStrong = [&](Bytes& b) {
        std::memcpy(b.data() + strongTag + kPublicKeyTagBytes, &strong, sizeof strong);
    };
    // The file header's section count, 16 bits after the machine field.
    const auto sectionCount = [](std::uint8_t count) {
        return [count](Bytes& b) {
            const std::size_t at = U32At(b, 60) + 6;
            b[at] = count;
            b[at + 1] = 0;
        };
    };
    const std::vector<Case> cases = {
        {"tag changed", [&](Bytes& b) { b[tag + 15] ^= 1; }, StubKeySearch::NoTag},
        {"only a copy appended after the image",
         [&](Bytes& b) {
             b[tag + 15] ^= 1;
             b.insert(b.end(), tagged.begin(), tagged.end());
         },
         StubKeySearch::NoTag},
        {"a second copy in another section",
         [&](Bytes& b) { std::copy(tagged.begin(), tagged.end(), b.begin() + FirstSectionData(b)); },
         StubKeySearch::SeveralTags},
        // The search reads a section in pieces that overlap by a tag's length less one.
        {"a second copy across the search's piece boundary", [&](Bytes& b) { CopyAcrossAPieceBoundary(b, tagged, 8); },
         StubKeySearch::SeveralTags},
        {"a second copy whose tag ends one byte past the boundary",
         [&](Bytes& b) { CopyAcrossAPieceBoundary(b, tagged, kPublicKeyTagBytes - 1); }, StubKeySearch::SeveralTags},
        {"q not 160 bits", [&](Bytes& b) { b[tag + kPublicKeyTagBytes + 128] &= 0x7F; }, StubKeySearch::NotAKey},
        {"p not 1024 bits", [&](Bytes& b) { b[tag + kPublicKeyTagBytes] = 0; }, StubKeySearch::NotAKey},
        // Only a slot of zeros throughout is blank: a zero p beside a key's q, g and y is no slot to stamp.
        {"p zero, q, g and y kept",
         [&](Bytes& b) { std::fill_n(b.begin() + tag + kPublicKeyTagBytes, sizeof(DsaPublicKey::p), 0); },
         StubKeySearch::NotAKey},
        {"not a PE image", [&](Bytes& b) { b[0] = 'X'; }, StubKeySearch::NotPe},
        // Primes but 2 are odd: an even p or q is no key, whatever its length.
        {"p even", [&](Bytes& b) { b[tag + kPublicKeyTagBytes + 127] &= 0xFE; }, StubKeySearch::NotAKey},
        {"q even", [&](Bytes& b) { b[tag + kPublicKeyTagBytes + 128 + 19] &= 0xFE; }, StubKeySearch::NotAKey},
        // A section's raw data that runs past the end of the file is searched as far as it goes.
        {"the file cut short within the key's section",
         [&](Bytes& b) { b.resize(tag + sizeof(TaggedPublicKey) + 16); }, StubKeySearch::Found},
        // The loader refuses more than 96 sections; such a header is not read as a table either.
        {"96 sections, the most the loader takes", sectionCount(96), StubKeySearch::Found},
        {"97 sections", sectionCount(97), StubKeySearch::NotPe},
        // A section table is read only whole: one that runs past the end of the file is no image.
        {"the file ending with its section table", [&](Bytes& b) { b.resize(SectionHeader(b, U16At(b, U32At(b, 60) + 6))); },
         StubKeySearch::NoTag},
        {"the file ending one byte into its section table's last entry",
         [&](Bytes& b) { b.resize(SectionHeader(b, U16At(b, U32At(b, 60) + 6)) - 1); }, StubKeySearch::NotPe},
        // Which of two keys a launcher trusts is its rule, never a maker's guess: no key at all.
        {"both slots holding a key", stampStrong, StubKeySearch::NotAKey},
        {"the strong slot's tag twice",
         [&](Bytes& b) { std::copy(strongTagged.begin(), strongTagged.end(), b.begin() + FirstSectionData(b)); },
         StubKeySearch::SeveralTags},
        {"the strong key alone, the DSA slot blank",
         [&](Bytes& b) {
             std::fill_n(b.begin() + tag + kPublicKeyTagBytes, sizeof(DsaPublicKey), 0);
             stampStrong(b);
         },
         StubKeySearch::Found},
        {"the strong slot's modulus even",
         [&](Bytes& b) {
             std::fill_n(b.begin() + tag + kPublicKeyTagBytes, sizeof(DsaPublicKey), 0);
             stampStrong(b);
             b[strongTag + kPublicKeyTagBytes + sizeof(RsaPublicKey::n) - 1] &= 0xFE;
         },
         StubKeySearch::NotAKey},
        // The test key's modulus is 3072 bits, its top byte in the slot's 129th: one bit less is too short.
        {"the strong slot's modulus of 3071 bits",
         [&](Bytes& b) {
             std::fill_n(b.begin() + tag + kPublicKeyTagBytes, sizeof(DsaPublicKey), 0);
             stampStrong(b);
             b[strongTag + kPublicKeyTagBytes + 128] &= 0x7F;
         },
         StubKeySearch::NotAKey},
        // Without the DSA slot, the image is no stub, whatever the strong slot holds.
        {"the DSA tag changed beside a strong key",
         [&](Bytes& b) {
             b[tag + 15] ^= 1;
             stampStrong(b);
         },
         StubKeySearch::NoTag},
    };
    ASSERT_LT(tag + sizeof(TaggedPublicKey) + 16, SectionOf(stub, tag).end) << "the cut would not fall within the key's section";
    const std::size_t first = FirstSectionData(stub);
    for (const std::size_t original : {tag, strongTag}) {
        ASSERT_TRUE(first + strongTagged.size() <= original || original + strongTagged.size() <= first)
            << "a copy would land on an original";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = stub;
        c.change(image);
        PublicKey key{};
        EXPECT_EQ(Search(image, key), c.expected);
        if (c.expected == StubKeySearch::Found) {
            EXPECT_EQ(key.kind, std::string(c.name).find("strong") != std::string::npos ? KeyKind::Rsa : KeyKind::Dsa);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothImageKinds, StubKeyTest, ::testing::Values(StubPath(), Stub64Path()));

// A stub is packed only with the key it trusts, all of it: a signing key that differs in any one
// of p, q, g or y alone (the same group with another y is any other key pair of that group) makes
// setups its launchers refuse.
TEST_P(StubKeyTest, AStubIsPackedOnlyWithTheWholeKeyItTrusts) {
    const Bytes stub = Read(GetParam());
    Write(Path("stub.exe"), stub);
    const DsaPublicKey trusted = kBuiltInPublicKey;
    const struct {
        const char* what;
        std::size_t at;  // the byte of the key changed, within DsaPublicKey; past it for none
    } table[] = {
        {"the same key", sizeof(DsaPublicKey)},
        {"another p", offsetof(DsaPublicKey, p) + 64},
        {"another q", offsetof(DsaPublicKey, q) + 10},
        {"another g", offsetof(DsaPublicKey, g) + 64},
        {"another y", offsetof(DsaPublicKey, y) + 64},
        {"another y, last byte", offsetof(DsaPublicKey, y) + 127},
    };
    for (const auto& row : table) {
        DsaPublicKey signing = trusted;
        if (row.at < sizeof signing) reinterpret_cast<std::uint8_t*>(&signing)[row.at] ^= 0x10;
        std::string error;
        StubKeyPlan plan;
        const bool same = row.at >= sizeof signing;
        EXPECT_EQ(CheckStub(Path("stub.exe"), signing, false, plan, error), same) << row.what;
        if (!same) {
            EXPECT_NE(error.find("the stub trusts key " + KeyFingerprint(trusted)), std::string::npos) << error;
        }
        EXPECT_TRUE(CheckStub(Path("stub.exe"), signing, true, plan, error)) << row.what << ": " << error;
        EXPECT_EQ(plan, StubKeyPlan::UseAsItIs) << row.what;
    }
}

// What is already an archive, or its trailer alone, is no stub, however short.
class StubCheckTest : public ScratchTest {};

TEST_F(StubCheckTest, ATrailerAloneIsNoStub) {
    const Bytes magic(kSelfExtractMagic, kSelfExtractMagic + sizeof kSelfExtractMagic);
    Bytes afterTwo = Text("MZ");
    afterTwo.insert(afterTwo.end(), magic.begin(), magic.end());
    for (const Bytes& file : {magic, afterTwo}) {
        Write(Path("trailer.exe"), file);
        std::string error;
        StubKeyPlan plan;
        EXPECT_FALSE(CheckStub(Path("trailer.exe"), kBuiltInPublicKey, true, plan, error)) << file.size();
        EXPECT_NE(error.find("already carries an archive"), std::string::npos) << error;
    }
}

// Computed apart from sfxmake: openssl pkey -pubin -outform DER | sha256sum, the first 16 digits.
// The test key's group with y = g (x = 1) has bytes below 0x10 in its fingerprint, each of which
// must keep its leading zero.
TEST(KeyFingerprintTest, IsTheHeadOfSha256OverTheDerKey) {
    DsaPublicKey yIsG = TestKey().publicKey.dsa;
    std::memcpy(yIsG.y, yIsG.g, sizeof yIsG.y);
    const struct {
        const char* what;
        DsaPublicKey key;
        const char* fingerprint;
    } table[] = {
        {"the test key", TestKey().publicKey.dsa, "99695d9faaeb3a1e"},
        {"its group with y = g", yIsG, "ce927f05edcaab15"},
    };
    for (const auto& row : table) EXPECT_EQ(KeyFingerprint(row.key), row.fingerprint) << row.what;
}
}  // namespace
