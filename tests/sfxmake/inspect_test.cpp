#include <algorithm>
#include <cstring>

#include "archive/archive_checks.h"
#include "archive/builder.h"
#include "archive/directory.h"
#include "fixtures.h"
#include "common/join_path.h"
#include "archive/records.h"
#include "keys/signer.h"

namespace {
using namespace sfxtest;

Bytes U32s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t value : values) AppendU32LE(out, value);
    return out;
}

Bytes Tlv(const char (&tag)[5], const Bytes& value) {
    Bytes out(tag, tag + 4);
    AppendU32LE(out, static_cast<std::uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The trailer's directory offset, in the last 20 bytes of a signed region.
void SetDirectoryOffset(Bytes& region, std::uint32_t offset) {
    const Bytes value = U32s({offset});
    std::copy(value.begin(), value.end(), region.end() - 20);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class InspectTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        Write(Path("setup.exe"), Text("MZ the main setup program"));
        Write(Path("readme.txt"), Text("Read me\r\n"));
        BuildOptions options;
        options.stubPath = StubPath();
        options.inputs = {{EntryKind::Main, Path("setup.exe"), ""}, {EntryKind::Text, Path("readme.txt"), ""}};
        options.time = 1700000000;
        std::string error;
        ASSERT_TRUE(BuildToBytes(options, key_, Path("built.exe"), launcher_, error)) << error;
        Write(Path("good.exe"), launcher_);
        SfxArchive archive;
        std::string failed;
        ASSERT_EQ(OpenLauncher(Path("good.exe"), &key_.publicKey, archive, facts_, failed), SFX_OK) << failed;
        main_ = archive.entries()[0];
        text_ = archive.entries()[1];
    }

    // The good launcher's bytes before its directory record, then `directory` packed as the
    // directory record, a trailer pointing at it, and a valid signature: only the directory is wrong.
    Bytes WithDirectory(const Bytes& directory) {
        Bytes out(launcher_.begin(), launcher_.begin() + facts_.directoryOffset), record;
        std::string error;
        EXPECT_TRUE(MakeFullRecord(key_, directory, record, error)) << error;
        out = out + record + U32s({facts_.directoryOffset}) + Bytes(kSelfExtractMagic, kSelfExtractMagic + 16);
        return Signed(out);
    }

    // The good launcher's signed region changed by `change` and signed again.
    Bytes WithRegion(void (*change)(Bytes& region, const LauncherFacts& facts)) {
        Bytes region(launcher_.begin(), launcher_.begin() + facts_.signedLength);
        change(region, facts_);
        return Signed(region);
    }

    Bytes Signed(Bytes bytes) {
        std::string error;
        EXPECT_TRUE(AppendBinarySignature(key_, bytes, error)) << error;
        return bytes;
    }

    Bytes Entry(const ArchiveEntry& entry) {
        return Tlv("FILE", Tlv("NAME", Text(entry.name)) + Tlv("PTRL", U32s({entry.offset, entry.size, entry.time})));
    }

    SigningKey key_ = TestKey();
    Bytes launcher_;
    LauncherFacts facts_;
    ArchiveEntry main_, text_;
};

TEST_F(InspectTest, EachFailedCheckIsNamed) {
    const Bytes mode = Tlv("MODE", Text("extract"));
    const Bytes cmdp = Tlv("CMDP", U32s({main_.offset, main_.size}));
    const Bytes list = Tlv("LIST", Entry(main_) + Entry(text_));
    ArchiveEntry outside = text_;
    outside.size = facts_.signedLength;
    // Its end, added up in 32 bits, would wrap to 8 and seem to lie inside the region.
    ArchiveEntry wrapping = text_;
    wrapping.offset = 16;
    wrapping.size = 0xFFFFFFF8u;
    ArchiveEntry unsafe = text_;
    unsafe.name = "..\\readme.txt";

    Bytes md5Only = Text("[Setup]\r\nKVO_MD5a0123456789abcdef0123456789abcdefKVO_MD5a\r\n");
    struct Case {
        const char* name;
        Bytes file;
        const char* expected;
        ArchiveCheck check;  // what the archive's own opening names; None: a later check fails
    };
    const std::vector<Case> cases = {
        {"not signed", Text("just some bytes"), "signature block: none", ArchiveCheck::SignatureBlock},
        {"digest only", md5Only, "bare MD5 digest", ArchiveCheck::Signature},
        {"changed after signing", [&] { Bytes b = launcher_; b[100] ^= 1; return b; }(), "does not verify", ArchiveCheck::Signature},
        {"no trailer magic",
         WithRegion([](Bytes& r, const LauncherFacts&) { r.back() = '3'; }), "no \"KVOsetupSelfExt2\"", ArchiveCheck::TrailerMagic},
        {"directory beyond the trailer",
         WithRegion([](Bytes& r, const LauncherFacts&) { SetDirectoryOffset(r, static_cast<std::uint32_t>(r.size())); }),
         "lies beyond the trailer", ArchiveCheck::DirectoryOffset},
        {"directory offset at the image",
         WithRegion([](Bytes& r, const LauncherFacts&) { SetDirectoryOffset(r, 0); }),
         "directory record: the record at 0", ArchiveCheck::DirectoryRecord},
        {"mode in other letters", WithDirectory(Tlv("MODE", Text("Extract")) + cmdp + list), "MODE is missing", ArchiveCheck::Directory},
        {"no mode", WithDirectory(cmdp + list), "MODE is missing", ArchiveCheck::Directory},
        {"long CMDP", WithDirectory(mode + Tlv("CMDP", U32s({main_.offset, main_.size, 0})) + list), "CMDP", ArchiveCheck::Directory},
        {"short PTRL",
         WithDirectory(mode + cmdp + Tlv("LIST", Tlv("FILE", Tlv("NAME", Text("a")) + Tlv("PTRL", Bytes(10))))),
         "PTRL", ArchiveCheck::Directory},
        {"unsafe name", WithDirectory(mode + cmdp + Tlv("LIST", Entry(unsafe))), "not a plain file name", ArchiveCheck::Directory},
        {"main program not a record",
         WithDirectory(mode + Tlv("CMDP", U32s({text_.offset, text_.size})) + list), "main program", ArchiveCheck::None},
        {"entry past the signed region", WithDirectory(mode + cmdp + Tlv("LIST", Entry(outside))),
         "runs past the signed region", ArchiveCheck::None},
        {"entry whose end wraps past 4 GiB", WithDirectory(mode + cmdp + Tlv("LIST", Entry(wrapping))),
         "runs past the signed region", ArchiveCheck::None},
    };
    for (const Case& c : cases) {
        Write(Path("case.exe"), c.file);
        SfxArchive archive;
        LauncherFacts facts;
        std::string failed;
        Status status = OpenLauncher(Path("case.exe"), &key_.publicKey, archive, facts, failed);
        if (status == SFX_OK) status = CheckLauncherContents(archive, facts, failed);
        EXPECT_NE(status, SFX_OK) << c.name;
        EXPECT_NE(failed.find(c.expected), std::string::npos) << c.name << ": " << failed;
        SfxArchive opened;
        ASSERT_TRUE(opened.stream.OpenRead(Path("case.exe").c_str()));
        EXPECT_EQ(opened.OpenStream(key_.publicKey).failed, c.check) << c.name;
    }

    // The unchanged directory, rebuilt the same way, passes every check.
    Write(Path("rebuilt.exe"), WithDirectory(mode + cmdp + list));
    SfxArchive archive;
    LauncherFacts facts;
    std::string failed;
    ASSERT_EQ(OpenLauncher(Path("rebuilt.exe"), &key_.publicKey, archive, facts, failed), SFX_OK) << failed;
    EXPECT_EQ(CheckLauncherContents(archive, facts, failed), SFX_OK) << failed;
}

TEST_F(InspectTest, TheLaunchersOwnOpenAcceptsAndUnpacksIt) {
    if (!SameKey(kBuiltInPublicKey, key_.publicKey)) {
        GTEST_SKIP() << "this tree trusts another key than the committed test key";
    }
    SfxArchive archive;
    ASSERT_EQ(archive.Open(Path("good.exe").c_str()), SFX_OK);
    std::filesystem::create_directory(Path("work"));
    ASSERT_EQ(archive.ExtractMainProgram(JoinPath(Path("work"), "setup.ovr").c_str()), SFX_OK);
    ASSERT_EQ(archive.ExtractAll(Path("work").c_str()), SFX_OK);
    EXPECT_EQ(Read(Path("work/setup.ovr")), Read(Path("setup.exe")));
    EXPECT_EQ(Read(Path("work/setup.exe")),
              Bytes(launcher_.begin() + main_.offset, launcher_.begin() + main_.offset + main_.size));
    EXPECT_EQ(std::filesystem::file_size(Path("work/readme.txt")), Read(Path("readme.txt")).size() + 98);
}
}  // namespace
