#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive_checks.h"
#include "archive/builder.h"
#include "archive/chunked_deflate.h"
#include "container/package_record.h"
#include "fixtures.h"
#include "archive/records.h"
#include "keys/signer.h"
#include "verify/verify.h"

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
    EXPECT_EQ(facts.directorySize, facts.signedLength - kSelfExtractTrailerBytes - facts.directoryOffset)
        << "the directory record ends where the trailer starts";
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
    EXPECT_EQ(TemporaryFilesIn(Path("")), 0) << "a temporary file was left";
}

// The directory's record, its block and the trailer count as well: the stub with its block, the
// main program's smallest record and a payload with its block that come 34 bytes short of 2 GiB are
// refused at once, not written whole before the directory would take them past it.
TEST_F(BuilderTest, APayloadThatOnlyTheDirectoryTakesPast2GiBIsRefusedBeforeAnythingIsWritten) {
    const std::uint64_t stub = Read(StubPath()).size();
    std::FILE* file = std::fopen(Path("short.raw").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ftruncate(fileno(file), static_cast<off_t>(kMaxFileBytes - stub - 256)), 0);
    std::fclose(file);
    BuildOptions options = Options();
    options.inputs = {{EntryKind::Main, Path("setup.exe"), ""}, {EntryKind::Raw, Path("short.raw"), ""}};
    std::string error;
    EXPECT_FALSE(BuildLauncher(options, key_, Path("big.exe"), error));
    EXPECT_NE(error.find("short.raw: with it the launcher would reach 2 GiB"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(Path("big.exe")));
    EXPECT_EQ(TemporaryFilesIn(Path("")), 0) << "a temporary file was left";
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
// Text entries of every ending, and texts whose runs of counted bytes cross the 1 MiB boundary of
// the pieces they are read in: each is checked as the setup program checks it, by the launcher's
// own verification of the unpacked file.
TEST_F(BuilderTest, TextEntriesOfEveryEndingVerify) {
    const std::string mib(kDeflateChunkBytes, 'a');
    const struct {
        const char* what;
        std::string text;
    } table[] = {
        {"ends in CR LF", "one\r\ntwo\r\n"},
        {"ends in LF", "one\ntwo\n"},
        {"no line break at the end", "one\r\ntwo"},
        {"one counted byte", "x"},
        {"no counted byte", "\r\n\t\r\n"},
        {"empty", ""},
        {"exactly 1 MiB, no line break", mib},
        {"a run across the boundary", mib.substr(10) + "\r\n" + std::string(20, 'b') + "\r\n" + "tail"},
        {"a line break just before the boundary", mib.substr(1) + "\n" + "after"},
        {"a line break just after the boundary", mib + "\n" + "after"},
        {"2 MiB and a little, no line break", mib + mib + "end"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        Write(Path("text.ini"), Text(row.text));
        BuildOptions options = Options();
        options.inputs = {{EntryKind::Main, Path("setup.exe"), ""}, {EntryKind::Text, Path("text.ini"), ""}};
        Write(Path("launcher.exe"), Build(options));
        SfxArchive archive;
        LauncherFacts facts;
        ASSERT_EQ(Open(Path("launcher.exe"), archive, facts), SFX_OK);
        ASSERT_EQ(archive.ExtractFile(Path("").c_str(), archive.entries()[1]), SFX_OK);
        const Bytes unpacked = Read(Path("text.ini"));
        ASSERT_GT(unpacked.size(), row.text.size());
        EXPECT_EQ(std::string(unpacked.begin(), unpacked.begin() + row.text.size()), row.text);
        EXPECT_EQ(VerifyFileWithKey(Path("text.ini").c_str(), key_.publicKey), SFX_OK);
    }
}

// Content that fills its last piece exactly ends in that piece: the streamed record is the one made
// of the content in memory, at every size around the boundaries.
TEST_F(BuilderTest, RecordsAtPieceBoundariesAreTheOneShotRecords) {
    const Bytes content = SeveralPieces();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kDeflateChunkBytes - 1, kDeflateChunkBytes,
                                   kDeflateChunkBytes + 1, 2 * kDeflateChunkBytes}) {
        SCOPED_TRACE(size);
        const Bytes part(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(size));
        Write(Path("part.bin"), part);
        Bytes record;
        std::string error;
        ASSERT_TRUE(MakeFullRecord(key_, part, record, error)) << error;
        ASSERT_TRUE(BuildRecordFile(key_, Path("part.bin"), Path("part.rec"), 2, ProgressStyle::Quiet, error)) << error;
        EXPECT_EQ(Read(Path("part.rec")), record);
        HeapBlock inflated;
        MemoryStream stream;
        ASSERT_TRUE(stream.Open(record.data(), static_cast<std::uint32_t>(record.size())));
        ASSERT_EQ(InflateRecordAt(stream, 0, static_cast<std::uint32_t>(record.size()), inflated), SFX_OK);
        EXPECT_EQ(Bytes(inflated.data, inflated.data + inflated.length), part);
    }
}

// A record says "best compression" in its zlib header: content of one piece is, byte for byte,
// what zlib itself makes at level 9.
// Text of numbers has matches that only the longer searches of level 9 find.
TEST_F(BuilderTest, OnePieceIsZlibsOwnStreamAtTheLevelItsHeaderNames) {
    std::string numbers;
    for (int i = 1; numbers.size() < kDeflateChunkBytes; ++i) numbers += std::to_string(i) + "\n";
    numbers.resize(kDeflateChunkBytes);
    for (const Bytes& content : {SeveralPieces(), Text(numbers)}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{300000}, kDeflateChunkBytes}) {
            SCOPED_TRACE(size);
            Bytes ours;
            std::string error;
            ASSERT_TRUE(DeflateContent(content.data(), size, ours, error)) << error;
            Bytes zlibs(compressBound(static_cast<uLong>(size)));
            uLongf length = static_cast<uLongf>(zlibs.size());
            ASSERT_EQ(compress2(zlibs.data(), &length, content.data(), static_cast<uLong>(size), Z_BEST_COMPRESSION),
                      Z_OK);
            zlibs.resize(length);
            EXPECT_EQ(ours, zlibs);
        }
    }
}

// The stub's checksum is written as zero, all four bytes of it, whatever it held.
TEST_F(BuilderTest, TheStubsWholeChecksumIsZeroed) {
    Bytes stub = Read(StubPath());
    const std::size_t checksum = StubChecksumOffset(stub);
    for (const std::uint32_t value : {0x00000001u, 0x80000000u, 0xFFFFFFFFu, 0x12345678u}) {
        SCOPED_TRACE(value);
        std::memcpy(stub.data() + checksum, &value, 4);
        Write(Path("stub.exe"), stub);
        BuildOptions options = Options();
        options.stubPath = Path("stub.exe");
        const Bytes launcher = Build(options);
        ASSERT_GT(launcher.size(), checksum + 4);
        EXPECT_EQ(Bytes(launcher.begin() + checksum, launcher.begin() + checksum + 4), Bytes(4, 0));
    }
}

// Only a regular file is an input: a folder, a FIFO (whose reading would wait for a writer for
// ever) or a device is refused by its kind, before anything reads it.
TEST_F(BuilderTest, OnlyRegularFilesAreInputs) {
    std::filesystem::create_directory(Path("folder"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // Sparse files of the sizes around the launcher's limit.
    for (const auto& sparse : {std::make_pair("below-2gib", kMaxFileBytes - 1), std::make_pair("2gib", kMaxFileBytes)}) {
        std::FILE* file = std::fopen(Path(sparse.first).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(ftruncate(fileno(file), static_cast<off_t>(sparse.second)), 0);
        std::fclose(file);
    }
    const struct {
        std::string path;
        const char* expected;  // empty: accepted
    } table[] = {
        {Path("setup.exe"), ""},
        {Path("below-2gib"), ""},
        {Path("2gib"), "2 GiB or more"},
        {Path("folder"), "not a regular file"},
        {Path("fifo"), "not a regular file"},
        {"/dev/null", "not a regular file"},
        {Path("missing"), "No such file"},
    };
    for (const auto& row : table) {
        std::uint64_t size = 0;
        std::string error;
        EXPECT_EQ(InputFileSize(row.path, size, error), *row.expected == '\0') << row.path;
        EXPECT_NE(error.find(row.expected), std::string::npos) << row.path << ": " << error;
        // Opening a FIFO to read it would wait for a writer.
        if (*row.expected == '\0' || row.path == Path("fifo")) continue;
        Bytes bytes;
        EXPECT_FALSE(ReadWholeFile(row.path, bytes, error)) << row.path;
    }
    EXPECT_EQ(Read(Path("setup.exe")), Text("MZ the main setup program"));
    // A file that holds less than its size says: sysfs gives every attribute a size of 4096.
    const std::string shorter = "/sys/devices/system/cpu/online";
    if (std::filesystem::exists(shorter)) {
        Bytes bytes;
        std::string error;
        EXPECT_FALSE(ReadWholeFile(shorter, bytes, error));
        EXPECT_NE(error.find("short read"), std::string::npos) << error;
    }
}
// Modification times are stored as unsigned 32-bit seconds: 1970 itself and the last second of
// 2106 are kept, a second either side of them is refused.
TEST_F(BuilderTest, ModificationTimesFromTheFirstToTheLast32BitSecond) {
    const struct {
        std::int64_t mtime;
        bool kept;
    } table[] = {{0, true}, {1, true}, {0xFFFFFFFFll, true}, {-1, false}, {0x100000000ll, false}};
    for (const auto& row : table) {
        const struct timespec times[2] = {{static_cast<time_t>(row.mtime), 0}, {static_cast<time_t>(row.mtime), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Path("setup.exe").c_str(), times, 0), 0) << row.mtime;
        std::uint32_t time = 12345;
        std::string error;
        EXPECT_EQ(FileModificationTime(Path("setup.exe"), time, error), row.kept) << row.mtime;
        if (row.kept) {
            EXPECT_EQ(time, static_cast<std::uint32_t>(row.mtime));
        } else {
            EXPECT_NE(error.find("outside 1970..2106"), std::string::npos) << error;
        }
    }
}

// The bar's first frame is drawn once the signed image is written: its share of all the bytes
// that build goes through, the image's included.
TEST_F(BuilderTest, TheFirstFrameCountsTheImage) {
    BuildOptions options = Options();
    options.inputs = {{EntryKind::Main, Path("setup.exe"), ""}};
    options.progress = ProgressStyle::Bar;
    const std::uint64_t image = Read(StubPath()).size() + kBinaryBlockBytes;
    const std::uint64_t total = image + Read(Path("setup.exe")).size();
    CapturedStderr captured(Path("stderr.txt"));
    std::string error;
    ASSERT_TRUE(BuildLauncher(options, key_, Path("built.exe"), error)) << error;
    const std::string text = captured.Text();
    char share[8];
    std::snprintf(share, sizeof share, "%3d%%", static_cast<int>(100.0 * static_cast<double>(image) / total));
    const std::string first = text.substr(0, text.find('\r', 1));
    EXPECT_NE(first.find(std::string(" MiB ") + share + " "), std::string::npos) << first;
}
// The last frame counts every byte read, a record's content as read rather than as stored, and is
// drawn by build and record alike. (The line in a pipe says the same amount, but only for work that
// took a while: terminal_progress_test.cpp.)
TEST_F(BuilderTest, TheLastFrameCountsEveryByteRead) {
    Write(Path("zeros.bin"), Bytes(3u << 19, 0));
    BuildOptions options = Options();
    options.inputs = {{EntryKind::Main, Path("setup.exe"), ""}, {EntryKind::Record, Path("zeros.bin"), ""}};
    options.progress = ProgressStyle::Bar;
    for (const bool launcher : {true, false}) {
        CapturedStderr captured(Path("stderr.txt"));
        std::string error;
        ASSERT_TRUE(launcher ? BuildLauncher(options, key_, Path("built.exe"), error)
                             : BuildRecordFile(key_, Path("zeros.bin"), Path("zeros.rec"), 2, ProgressStyle::Bar, error))
            << error;
        const std::string text = captured.Text();
        const std::string last = text.substr(text.rfind('\r') + 1);
        EXPECT_EQ(last.rfind(std::string(launcher ? "build" : "record") + " [########################] 1.5/1.5 MiB 100% ", 0),
                  0u)
            << last;
    }
}
}  // namespace
