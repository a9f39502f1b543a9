#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "archive_checks.h"
#include "builder.h"
#include "chunked_deflate.h"
#include "container/package_record.h"
#include "fixtures.h"
#include "records.h"
#include "signer.h"

namespace {
using namespace sfxtest;

constexpr std::uint32_t kTime = 1700000000;

// Where the PE32 stub keeps its checksum and its certificate-table entry: 64 and 128 bytes into the
// optional header, which follows the 4-byte "PE\0\0" and the 20-byte COFF header.
std::size_t StubChecksumOffset(const Bytes& image) { return (image[60] | image[61] << 8) + 24 + 64; }
std::size_t StubCertificateEntryOffset(const Bytes& image) { return (image[60] | image[61] << 8) + 24 + 128; }

class BuilderTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        Write(Path("setup.exe"), Text("MZ the main setup program"));
        Bytes package(30000);
        for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
        Write(Path("package.bin"), package);
        Write(Path("readme.txt"), Text("Read me\r\nfirst\r\n"));
        Write(Path("earlier.rec"), Text("KVOsetupDPkgFile stands for itself"));
    }

    BuildOptions Options() const {
        BuildOptions options;
        options.stubPath = StubPath();
        options.inputs = {{EntryKind::Main, Path("setup.exe"), ""},
                          {EntryKind::Record, Path("package.bin"), ""},
                          {EntryKind::Text, Path("readme.txt"), ""},
                          {EntryKind::Raw, Path("earlier.rec"), "copy.rec"}};
        options.sfxName = "Product Setup";
        options.time = kTime;
        return options;
    }

    Bytes Build(const BuildOptions& options) {
        Bytes launcher;
        std::string error;
        EXPECT_TRUE(BuildToBytes(options, key_, Path("built.exe"), launcher, error)) << error;
        return launcher;
    }

    // Opens a launcher file as the launcher does, with the test key.
    Status Open(const std::string& path, SfxArchive& archive, LauncherFacts& facts) {
        std::string failed;
        return OpenLauncher(path, &key_.publicKey, archive, facts, failed);
    }

    SigningKey key_ = TestKey();
};

TEST_F(BuilderTest, LauncherHasTheLayoutTheArchiveReads) {
    const Bytes launcher = Build(Options());
    Write(Path("launcher.exe"), launcher);
    Bytes stub = Read(StubPath());

    // The image and its own block form a signed file of their own; the image as the stub was, but
    // for its checksum, written as zero for Authenticode to fill in.
    Write(Path("image.exe"), Bytes(launcher.begin(), launcher.begin() + stub.size() + kBinaryBlockBytes));
    const std::size_t checksum = StubChecksumOffset(stub);
    EXPECT_NE(std::memcmp(stub.data() + checksum, "\0\0\0\0", 4), 0) << "the linker wrote no checksum";
    std::memset(stub.data() + checksum, 0, 4);
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), launcher.begin()));
    EXPECT_EQ(VerifyFileWithKey(Path("image.exe").c_str(), key_.publicKey), SFX_OK);

    SfxArchive archive;
    LauncherFacts facts;
    ASSERT_EQ(Open(Path("launcher.exe"), archive, facts), SFX_OK);
    EXPECT_EQ(facts.kind, BinaryDsa);
    EXPECT_EQ(facts.signedLength, launcher.size() - kBinaryBlockBytes);
    EXPECT_EQ(archive.commandTemplate(), "/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%");
    EXPECT_EQ(archive.sfxName(), "Product Setup");

    const std::vector<std::string> names = {"setup.exe", "package.bin", "readme.txt", "copy.rec"};
    ASSERT_EQ(archive.entries().size(), names.size());
    // Entries lie back to back from the end of the image signature up to the directory record.
    std::uint32_t next = static_cast<std::uint32_t>(stub.size() + kBinaryBlockBytes);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ArchiveEntry& entry = archive.entries()[i];
        EXPECT_EQ(entry.name, names[i]);
        EXPECT_EQ(entry.offset, next) << entry.name;
        EXPECT_EQ(entry.time, kTime);
        next = entry.offset + entry.size;
    }
    EXPECT_EQ(next, facts.directoryOffset);
    EXPECT_EQ(archive.mainOffset, archive.entries()[0].offset);
    EXPECT_EQ(archive.mainSize, archive.entries()[0].size);
    std::string failed;
    EXPECT_EQ(CheckLauncherContents(archive, facts, failed), SFX_OK) << failed;

    const ArchiveEntry& raw = archive.entries()[3];
    EXPECT_EQ(Bytes(launcher.begin() + raw.offset, launcher.begin() + raw.offset + raw.size), Read(Path("earlier.rec")));
    const ArchiveEntry& text = archive.entries()[2];
    EXPECT_EQ(std::memcmp(launcher.data() + text.offset + text.size - 10, "KVOSignA\r\n", 10), 0);
}

TEST_F(BuilderTest, SameInputsGiveTheSameBytes) {
    EXPECT_EQ(Build(Options()), Build(Options()));
    BuildOptions later = Options();
    later.time = kTime + 1;
    EXPECT_NE(Build(Options()), Build(later));
}

// Content of several pieces whose matches reach back across each piece boundary: a piece deflated
// without the window before it, or joined out of order, inflates to other bytes or not at all.
Bytes SeveralPieces() {
    Bytes content(2 * kDeflateChunkBytes + 12345);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < content.size(); ++i) {
        state = state * 1103515245u + 12345u;
        content[i] = i >= 20000 && (state >> 16) % 4 != 0 ? content[i - 20000] : static_cast<std::uint8_t>(state >> 24);
    }
    return content;
}

TEST_F(BuilderTest, SameBytesForEveryNumberOfJobs) {
    Write(Path("large.bin"), SeveralPieces());
    BuildOptions options = Options();
    options.inputs.insert(options.inputs.begin() + 1, {EntryKind::Record, Path("large.bin"), ""});
    options.inputs.push_back({EntryKind::Raw, Path("large.bin"), "large.raw"});
    options.jobs = 1;
    const Bytes serial = Build(options);
    for (unsigned jobs : {2u, 3u, 8u}) {
        options.jobs = jobs;
        EXPECT_EQ(Build(options), serial) << jobs << " jobs";
    }
    // What the launcher unpacks is the input, and the record is the one `record` makes of it.
    Write(Path("serial.exe"), serial);
    SfxArchive archive;
    LauncherFacts facts;
    ASSERT_EQ(Open(Path("serial.exe"), archive, facts), SFX_OK);
    const ArchiveEntry& large = archive.entries()[1];
    HeapBlock inflated;
    ASSERT_EQ(InflateRecordAt(archive.stream, large.offset, large.size, inflated), SFX_OK);
    EXPECT_EQ(Bytes(inflated.data, inflated.data + inflated.length), SeveralPieces());
    Bytes record;
    std::string error;
    ASSERT_TRUE(MakeFullRecord(key_, SeveralPieces(), record, error)) << error;
    EXPECT_EQ(Bytes(serial.begin() + large.offset, serial.begin() + large.offset + large.size), record);
    ASSERT_TRUE(BuildRecordFile(key_, Path("large.bin"), Path("large.rec"), 3, ProgressStyle::Quiet, error)) << error;
    EXPECT_EQ(Read(Path("large.rec")), record);
}

// Whatever does not depend on how well the records deflate is added up before anything is
// written; sparse files make the sizes without the bytes.
TEST_F(BuilderTest, APayloadPast2GiBIsRefusedBeforeAnythingIsWritten) {
    for (const char* name : {"first.raw", "second.raw"}) {
        std::FILE* file = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(ftruncate(fileno(file), 1100LL * 1024 * 1024), 0);
        std::fclose(file);
    }
    BuildOptions options = Options();
    options.inputs.push_back({EntryKind::Raw, Path("first.raw"), ""});
    options.inputs.push_back({EntryKind::Raw, Path("second.raw"), ""});
    options.inputs.push_back({EntryKind::Raw, Path("earlier.rec"), "last.rec"});
    std::string error;
    EXPECT_FALSE(BuildLauncher(options, key_, Path("big.exe"), error));
    EXPECT_NE(error.find("second.raw: with it the launcher would reach 2 GiB"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(Path("big.exe")));
    EXPECT_FALSE(std::filesystem::exists(Path("big.exe.sfxmake-tmp")));
}

TEST_F(BuilderTest, EveryChangedByteOfTheSignedRegionIsRefused) {
    const Bytes launcher = Build(Options());
    const std::string path = Path("changed.exe");
    Write(path, launcher);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r+b"), &std::fclose);
    ASSERT_TRUE(file);
    // One bit of one byte at a time, changed in place and put back.
    const auto put = [&](std::size_t at, std::uint8_t value) {
        std::fseek(file.get(), static_cast<long>(at), SEEK_SET);
        std::fputc(value, file.get());
        std::fflush(file.get());
    };
    // But for the certificate-table entry: once set, it and the checksum count as zero, as
    // Authenticode signing sets them; the block at the end is found without it.
    const std::size_t entry = StubCertificateEntryOffset(launcher);
    std::vector<std::size_t> accepted, expected;
    for (std::size_t at = entry; at < entry + 8; ++at) expected.push_back(at);
    for (std::size_t at = 0; at < launcher.size() - kBinaryBlockBytes; ++at) {
        put(at, launcher[at] ^ static_cast<std::uint8_t>(1u << (at % 8)));
        SfxArchive archive;
        LauncherFacts facts;
        if (Open(path, archive, facts) == SFX_OK) accepted.push_back(at);
        put(at, launcher[at]);
    }
    EXPECT_EQ(accepted, expected);
    SfxArchive archive;
    LauncherFacts facts;
    EXPECT_EQ(Open(path, archive, facts), SFX_OK);
}

// The maker's own signature over a wrong trailer or directory: the signature holds, and the
// archive's opening still refuses the file, naming the check.
TEST_F(BuilderTest, ASignedLauncherWithAWrongTrailerIsRefusedByTheOpening) {
    const Bytes launcher = Build(Options());
    const Bytes region(launcher.begin(), launcher.end() - kBinaryBlockBytes);
    const std::uint32_t trailer = static_cast<std::uint32_t>(region.size()) - kSelfExtractTrailerBytes;
    std::uint32_t directory;
    std::memcpy(&directory, region.data() + trailer, 4);
    const struct {
        const char* what;
        std::uint32_t directoryOffset;
        std::size_t magicByte;  // a byte of the magic to change, or 16 for none
        ArchiveCheck check;
    } table[] = {
        {"as built", directory, 16, ArchiveCheck::None},
        {"an empty directory, ending at the trailer", trailer, 16, ArchiveCheck::DirectoryRecord},
        {"directory past the trailer", trailer + 1, 16, ArchiveCheck::DirectoryOffset},
        {"directory in the stub", 0, 16, ArchiveCheck::DirectoryRecord},
        {"directory one byte late", directory + 1, 16, ArchiveCheck::DirectoryRecord},
        {"trailer magic changed", directory, 15, ArchiveCheck::TrailerMagic},
    };
    for (const auto& row : table) {
        Bytes file = region;
        std::memcpy(file.data() + trailer, &row.directoryOffset, 4);
        if (row.magicByte < 16) file[trailer + 4 + row.magicByte] ^= 0x20;
        std::string error;
        ASSERT_TRUE(AppendBinarySignature(key_, file, error)) << error;
        Write(Path("changed.exe"), file);
        SfxArchive archive;
        ASSERT_TRUE(archive.stream.OpenRead(Path("changed.exe").c_str()));
        const ArchiveOpening opening = archive.OpenStream(key_.publicKey);
        EXPECT_EQ(opening.failed, row.check) << row.what;
        EXPECT_EQ(opening.status, row.check == ArchiveCheck::None ? SFX_OK : SFX_ERROR_FILE_INVALID) << row.what;
    }
}

TEST_F(BuilderTest, RefusesInputsTheLauncherCannotUse) {
    Bytes certified = Read(StubPath());
    certified[StubCertificateEntryOffset(certified)] = 0x10;
    Write(Path("certified.exe"), certified);
    Write(Path("text.exe"), Text("not an executable at all"));

    struct Case {
        const char* name;
        void (*change)(BuildOptions&, const std::string& folder);
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"stub with certificate table",
         [](BuildOptions& o, const std::string& folder) { o.stubPath = folder + "certified.exe"; },
         "certificate table"},
        {"stub not a PE", [](BuildOptions& o, const std::string& folder) { o.stubPath = folder + "text.exe"; },
         "not a Windows executable"},
        {"missing stub", [](BuildOptions& o, const std::string& folder) { o.stubPath = folder + "none.exe"; },
         "No such file"},
        {"missing input",
         [](BuildOptions& o, const std::string& folder) { o.inputs.push_back({EntryKind::Raw, folder + "none", ""}); },
         "No such file"},
        {"no main", [](BuildOptions& o, const std::string&) { o.inputs.erase(o.inputs.begin()); }, "--main"},
        {"two mains",
         [](BuildOptions& o, const std::string& folder) {
             o.inputs.push_back({EntryKind::Main, folder + "readme.txt", "other.exe"});
         },
         "--main"},
        {"directory part",
         [](BuildOptions& o, const std::string& folder) {
             o.inputs.push_back({EntryKind::Raw, folder + "readme.txt", "sub\\readme.txt"});
         },
         "not a plain file name"},
        {"same name",
         [](BuildOptions& o, const std::string& folder) {
             o.inputs.push_back({EntryKind::Raw, folder + "readme.txt", "README.TXT"});
         },
         "same name"},
        {"main program's own name",
         [](BuildOptions& o, const std::string& folder) {
             o.inputs.push_back({EntryKind::Raw, folder + "readme.txt", "Setup.ovr"});
         },
         "writes a file of that name"},
    };
    for (const Case& c : cases) {
        BuildOptions options = Options();
        c.change(options, Path(""));
        std::string error;
        EXPECT_FALSE(BuildLauncher(options, key_, Path("refused.exe"), error)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(Path("refused.exe"))) << c.name;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
    }
}
}  // namespace
