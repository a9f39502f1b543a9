// The archive directory's parser and the extraction, on directories and files made here.
#include "container/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/entry_name_cases.h"
#include "../support/records.h"
#include "../support/test_files.h"
#include "common/descriptor_io.h"
#include "common/join_path.h"
#include "container/entry_names.h"
#include "container/package_record.h"

namespace {
using Bytes = std::string;

// Lowest byte first, whatever the machine's own order: 0x11223344 becomes 44 33 22 11.
Bytes U32(std::uint32_t v) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

// A tag-length-value record; the length may be given wrong on purpose.
Bytes Rec(std::uint32_t tag, const Bytes& value, std::int64_t length = -1) {
    // A negative `length` means the value's true size; anything else is written as given, so
    // Rec(kTagCmdl, "abc", 4) claims one byte more than it has. The parameter has 64 bits so that
    // 0xFFFFFFF8 arrives as a positive number and is not taken for the default.
    return U32(tag) + U32(length < 0 ? static_cast<std::uint32_t>(value.size()) : static_cast<std::uint32_t>(length)) +
           value;
}

// A well-formed value has exactly these 12 bytes; the status table feeds the parser 10 and 13
// instead.
Bytes Ptrl(std::uint32_t offset, std::uint32_t size, std::uint32_t time) { return Rec(kTagPtrl, U32(offset) + U32(size) + U32(time)); }
// The default offset, size and time are for tests that only parse; a test that extracts passes a
// real range of its source file.
Bytes File(const Bytes& name, std::uint32_t offset = 1, std::uint32_t size = 2, std::uint32_t time = 3) {
    return Rec(kTagFile, Rec(kTagName, name) + Ptrl(offset, size, time));
}
Bytes Mode(const Bytes& mode = "extract") { return Rec(kTagMode, mode); }
// Its 8 bytes end up in the archive's mainOffset and mainSize.
Bytes Cmdp(std::uint32_t offset, std::uint32_t size) { return Rec(kTagCmdp, U32(offset) + U32(size)); }

// Turns the support helper's byte vector into the string type used here, so that records can be
// joined with + to directories and files.
Bytes FullRecord(const Bytes& content) {
    const testfiles::Bytes record = testfiles::FullRecord(testfiles::FromText(content));
    return Bytes(record.begin(), record.end());
}

// A copy of what the archive holds after parsing, taken on failure too, so that a test can check
// how many entries were kept beside the status.
struct Parsed {
    Status status;
    std::vector<ArchiveEntry> entries;
    std::string commandTemplate;
    std::string sfxName;
    std::uint32_t mainOffset;
    std::uint32_t mainSize;
};

// The directory comes by value because the stream wants a pointer to writable bytes, and the copy
// outlives the parse. An empty one works as well: &directory[0] then points at the string's
// closing zero, and the size passed is 0.
Parsed Parse(Bytes directory) {
    SfxArchive archive;
    MemoryStream level;
    level.Open(reinterpret_cast<std::uint8_t*>(&directory[0]), static_cast<std::uint32_t>(directory.size()));
    Status status = archive.ParseDirectory(level);
    return {status, archive.entries(), archive.commandTemplate(), archive.sfxName(), archive.mainOffset, archive.mainSize};
}

// Everything these tests write goes into one folder of this run's own, removed at exit.
const testfiles::TempDir& RunFolder() {
    // A static inside the function is made on the first call, so the folder exists before any path
    // in it is handed out.
    static const testfiles::TempDir folder;
    return folder;
}

// Only builds the path and creates nothing. The names are fixed, so tests remove what they wrote
// before a later check could find it.
std::string TempPath(const char* name) { return JoinPath(RunFolder().Path(), name); }

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT needs a function that returns void, and it leaves only this one: the calling test
    // goes on and fails at its next step.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file reads as this text and not as "", which the tests with empty entries expect
    // of a file that is there.
    if (!f) return "<missing>";
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// True for a folder as well as for a file, which the cases with a folder as target depend on.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
}  // namespace

// Each directory goes through a fresh archive, and both the status and the number of entries are
// compared. The count matters on failure too, since it shows how far the parser came and what it
// kept.
TEST(ArchiveParse, StatusesOfDirectories) {
    struct Case {
        const char* what;
        Bytes directory;
        Status status;
        std::size_t entries;
    };
    // Two entries that pass every check, so a count of 2 shows that the list was read and 0 that
    // parsing ended before it.
    const Bytes list2 = Rec(kTagList, File("a.vpu") + File("b.vpu"));
    // A missing or wrong MODE is reported only after the whole directory is read, so list2 still
    // gives 2 entries, whereas a CMDP of the wrong size ends parsing at once and outranks the
    // missing MODE. A PTRL of the wrong size drops its entry. An entry with a refused name stays
    // in the count, so a caller must go by the status and not by the entries. A record that
    // overruns its level fails the parse even when a good LIST follows.
    const std::vector<Case> cases = {
        {"well formed", Mode() + Rec(kTagCmdl, "t") + Cmdp(1, 2) + list2, SFX_OK, 2},
        {"no MODE", Rec(kTagCmdl, "t") + list2, SFX_ERROR_INVALID_PARAMETER, 2},
        {"MODE in capitals", Mode("Extract") + list2, SFX_ERROR_INVALID_PARAMETER, 2},
        {"MODE with a trailing blank", Mode("extract ") + list2, SFX_ERROR_INVALID_PARAMETER, 2},
        {"MODE holding a zero byte", Mode(Bytes("extract\0", 8)), SFX_ERROR_INVALID_PARAMETER, 0},
        {"later MODE replaces", Mode("x") + Mode(), SFX_OK, 0},
        {"CMDP of 12 bytes", Mode() + Rec(kTagCmdp, U32(1) + U32(2) + U32(3)) + list2, SFX_E_BAD_CMDP, 0},
        {"CMDP of 12 bytes and no MODE", Rec(kTagCmdp, U32(1) + U32(2) + U32(3)), SFX_E_BAD_CMDP, 0},
        {"first FILE has a 10-byte PTRL",
         Mode() + Rec(kTagList, Rec(kTagFile, Rec(kTagName, "a") + Rec(kTagPtrl, Bytes(10, 'p'))) + File("b")), SFX_OK, 1},
        {"last FILE has a 10-byte PTRL",
         Mode() + Rec(kTagList, File("a") + Rec(kTagFile, Rec(kTagName, "b") + Rec(kTagPtrl, Bytes(10, 'p')))),
         SFX_ERROR_FILE_INVALID, 1},
        {"PTRL of 13 bytes", Mode() + Rec(kTagList, Rec(kTagFile, Rec(kTagName, "a") + Rec(kTagPtrl, Bytes(13, 'p')))),
         SFX_ERROR_FILE_INVALID, 0},
        {"unknown tags skipped, also of length 0",
         Mode() + Rec(0x58585858, "zz") + Rec(0x59595959, "") + Rec(kTagList, Rec(0x5A5A5A5A, "") + File("a")), SFX_OK, 1},
        {"two LISTs", Mode() + Rec(kTagList, File("a")) + Rec(kTagList, File("b") + File("c")), SFX_OK, 3},
        {"empty directory", "", SFX_ERROR_INVALID_PARAMETER, 0},
        {"FILE without PTRL", Mode() + Rec(kTagList, Rec(kTagFile, Rec(kTagName, "a"))), SFX_OK, 1},
        // Names that would leave the work directory, anywhere in the list.
        {"empty name", Mode() + Rec(kTagList, File("") + File("b")), SFX_ERROR_FILE_INVALID, 2},
        {"FILE without NAME", Mode() + Rec(kTagList, Rec(kTagFile, Ptrl(1, 2, 3)) + File("b")), SFX_ERROR_FILE_INVALID, 2},
        {"name .", Mode() + Rec(kTagList, File(".")), SFX_ERROR_FILE_INVALID, 1},
        {"name ..", Mode() + Rec(kTagList, File("..")), SFX_ERROR_FILE_INVALID, 1},
        {"backslash", Mode() + Rec(kTagList, File("..\\evil.dll") + File("b")), SFX_ERROR_FILE_INVALID, 2},
        {"slash", Mode() + Rec(kTagList, File("a/b")), SFX_ERROR_FILE_INVALID, 1},
        {"drive colon", Mode() + Rec(kTagList, File("C:evil")), SFX_ERROR_FILE_INVALID, 1},
        {"stream colon", Mode() + Rec(kTagList, File("a.txt:stream")), SFX_ERROR_FILE_INVALID, 1},
        {"dots inside a name are fine", Mode() + Rec(kTagList, File("a..b") + File("...x")), SFX_OK, 2},
        {"names alike but for case", Mode() + Rec(kTagList, File("ReadMe.txt") + File("README.TXT")),
         SFX_ERROR_FILE_INVALID, 2},
        {"names alike but for case, across lists", Mode() + Rec(kTagList, File("a")) + Rec(kTagList, File("A")),
         SFX_ERROR_FILE_INVALID, 2},
        {"trailing space", Mode() + Rec(kTagList, File("data.bin ")), SFX_ERROR_FILE_INVALID, 1},
        {"the launcher's own file", Mode() + Rec(kTagList, File("SETUP.OVR")), SFX_ERROR_FILE_INVALID, 1},
        {"short alias", Mode() + Rec(kTagList, File("DREMO~1.SET")), SFX_ERROR_FILE_INVALID, 1},
        // Records that run past the end of their level.
        {"top-level record too long", Mode() + Rec(kTagCmdl, "abc", 4), SFX_ERROR_FILE_INVALID, 0},
        {"top-level header cut short", Mode() + Bytes("LIS", 3), SFX_ERROR_FILE_INVALID, 0},
        {"a bare tag at the end", Mode() + Bytes("LIST", 4), SFX_ERROR_FILE_INVALID, 0},
        {"a tag and 3 bytes of length at the end", Mode() + Bytes("LIST\x01\0\0", 7), SFX_ERROR_FILE_INVALID, 0},
        {"FILE too long inside LIST, LIST followed by a good one",
         Mode() + Rec(kTagList, Rec(kTagFile, File("a"), 1000)) + Rec(kTagList, File("b")), SFX_ERROR_FILE_INVALID, 1},
        {"NAME too long inside FILE",
         Mode() + Rec(kTagList, Rec(kTagFile, Rec(kTagName, "a", 99)) + File("b")), SFX_ERROR_FILE_INVALID, 1},
        {"length near 2^32", Mode() + Rec(kTagCmdl, "abc", 0xFFFFFFF8u), SFX_ERROR_FILE_INVALID, 0},
    };
    // EXPECT and not ASSERT, so one wrong row does not hide the rows after it; `what` tells which
    // row failed.
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.directory);
        EXPECT_EQ(parsed.status, c.status) << c.what;
        EXPECT_EQ(parsed.entries.size(), c.entries) << c.what;
    }
}

TEST(ArchiveParse, ValuesAndOrder) {
    // The directory repeats CMDL and LIST on purpose: a later command template replaces the
    // earlier one, while the entries of a later list are added behind those already there. The
    // second FILE has its PTRL before its NAME, so the order inside a FILE must not matter. The
    // CMDP numbers have eight different digits each, so swapped bytes or swapped fields would
    // show.
    Parsed parsed = Parse(Mode() + Rec(kTagCmdl, "first") + Rec(kTagSfxn, "Name") + Cmdp(0x11223344, 0x55667788) +
                          Rec(kTagList, File("a", 10, 20, 30)) + Rec(kTagCmdl, "second") +
                          Rec(kTagList, Rec(kTagFile, Ptrl(1, 2, 3) + Rec(kTagName, "b"))));
    ASSERT_EQ(parsed.status, SFX_OK);
    EXPECT_EQ(parsed.commandTemplate, "second");
    EXPECT_EQ(parsed.sfxName, "Name");
    EXPECT_EQ(parsed.mainOffset, 0x11223344u);
    EXPECT_EQ(parsed.mainSize, 0x55667788u);
    // Has to be an ASSERT, because the lines below index the entries.
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].name, "a");
    EXPECT_EQ(parsed.entries[0].offset, 10u);
    EXPECT_EQ(parsed.entries[0].size, 20u);
    EXPECT_EQ(parsed.entries[0].time, 30u);
    EXPECT_EQ(parsed.entries[1].name, "b");
    EXPECT_EQ(parsed.entries[1].time, 3u);
}

TEST(ArchiveParse, PlainFileNames) {
    // Tests the name rule by itself, apart from the parser; the status table covers what
    // ParseDirectory makes of a refused name.
    for (const EntryNameCase& c : EntryNameCases()) EXPECT_EQ(IsPlainFileName(c.name), c.accepted) << c.name;
}

TEST(JoinPathTest, Joins) {
    // The expected paths are built with the platform's own separator, so the same table serves
    // Windows and POSIX.
    const std::string s(1, kPathSeparator);
    struct Case {
        std::string directory;
        const char* name;
        std::string joined;
    };
    // An empty directory gives the name alone, with no separator in front, and an empty or null
    // name gives the directory back unchanged. A directory that already ends in a separator gets
    // no second one. In a quoted directory the name goes inside the closing quote, so the result
    // is still one quoted path.
    const std::vector<Case> cases = {
        {"", "x", "x"},
        {"D:" + s + "w", "", "D:" + s + "w"},
        {"D:" + s + "w", nullptr, "D:" + s + "w"},
        {"D:" + s + "w", "x", "D:" + s + "w" + s + "x"},
        {"D:" + s + "w" + s, "x", "D:" + s + "w" + s + "x"},
        {"D:" + s + "w", (s + "x").c_str(), "D:" + s + "w" + s + "x"},
        {"D:" + s + "w" + s, (s + "x").c_str(), "D:" + s + "w" + s + s + "x"},
        {"\"D:" + s + "w\"", "x", "\"D:" + s + "w" + s + "x\""},
        {"\"D:" + s + "w" + s + "\"", "x", "\"D:" + s + "w" + s + "x\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinPath(c.directory, c.name), c.joined) << c.directory;
}

namespace {
// A launcher-like file: some image bytes, then the records that the entries point into.
struct ExtractFixture {
    // The entries are extracted into the same folder that holds the source file, so their names
    // must differ from the source's.
    std::string path = TempPath("archive-extract-source.bin");
    std::string workDirectory = RunFolder().Path();
    Bytes main = FullRecord("MZ the main program");
    // Line ends and the letters of a text marker, so a copy that translated or interpreted the
    // bytes would not match.
    Bytes raw = "raw text file\r\nKVOSignA";
    Bytes file;

    ExtractFixture() {
        // The layout behind the offsets in the tests: 64 filler bytes, the record at 64, and the
        // raw text at 64 plus the record's size.
        file = Bytes(64, 'I') + main + raw;
        WriteFile(path, file);
    }
};
}  // namespace

TEST(ArchiveExtract, MainProgramInflated) {
    ExtractFixture fixture;
    SfxArchive archive;
    ASSERT_TRUE(archive.stream.OpenRead(fixture.path.c_str()));
    // The range is set directly, as a CMDP record would set it, so no directory has to be parsed
    // first.
    archive.mainOffset = 64;
    archive.mainSize = static_cast<std::uint32_t>(fixture.main.size());
    const std::string target = TempPath("archive-main.ovr");
    EXPECT_EQ(archive.ExtractMainProgram(target.c_str()), SFX_OK);
    EXPECT_EQ(ReadFile(target), "MZ the main program");
    std::remove(target.c_str());

    struct Bad {
        const char* what;
        std::uint32_t offset;
        std::uint32_t size;
        std::string target;
        Status status;
        bool targetIsFolder = false;  // made empty beforehand; it must stay
    };
    // In each row one thing is wrong and the rest holds. "not a record" covers just the 64 filler
    // bytes, and "record past the end" claims the whole file's size from offset 64, which is 64
    // bytes too many. 0x80000040 is negative as a signed 32-bit offset, and with its top bit lost
    // it would be 64 and find the good record. The last two rows declare a good record, so only
    // the target can fail.
    const std::vector<Bad> bad = {
        {"not a record", 0, 64, TempPath("archive-main-bad.ovr"), SFX_ERROR_FILE_INVALID},
        {"record cut short", 64, 30, TempPath("archive-main-bad.ovr"), SFX_ERROR_FILE_INVALID},
        // The header itself lies outside the declared range: what it says is not the record's.
        {"declared smaller than a record header", 64, kRecordHeaderBytes - 1, TempPath("archive-main-bad.ovr"),
         SFX_ERROR_FILE_INVALID},
        {"declared empty", 64, 0, TempPath("archive-main-bad.ovr"), SFX_ERROR_FILE_INVALID},
        {"record past the end of the file", 64, static_cast<std::uint32_t>(fixture.file.size()),
         TempPath("archive-main-bad.ovr"), SFX_ERROR_FILE_INVALID},
        {"offset past 2 GiB", 0x80000040u, static_cast<std::uint32_t>(fixture.main.size()),
         TempPath("archive-main-bad.ovr"), SFX_ERROR_FILE_INVALID},
        {"target in a missing folder", 64, static_cast<std::uint32_t>(fixture.main.size()),
         JoinPath(TempPath("no-such-folder"), "setup.ovr"), SFX_ERROR_CANNOT_MAKE},
        {"target a folder", 64, static_cast<std::uint32_t>(fixture.main.size()), TempPath("archive-main-folder"),
         SFX_ERROR_CANNOT_MAKE, true},
    };
    // All rows share one archive and its open stream, so a failed extraction must also leave the
    // stream fit for the next one.
    for (const Bad& b : bad) {
        if (b.targetIsFolder) {
            ASSERT_TRUE(std::filesystem::create_directory(b.target)) << b.what;
        }
        archive.mainOffset = b.offset;
        archive.mainSize = b.size;
        EXPECT_EQ(archive.ExtractMainProgram(b.target.c_str()), b.status) << b.what;
        // After a failure there must be no file at the target, but a folder that stood there
        // before must still stand.
        EXPECT_EQ(Exists(b.target), b.targetIsFolder) << b.what;
        if (b.targetIsFolder) std::filesystem::remove(b.target);
    }
}

// Streams that span several transfer buffers, with their sizes declared right and wrong.
TEST(ArchiveExtract, MainProgramStreamStatuses) {
    testfiles::Bytes content;
    // The multiplication wraps at 2^32, which gives each line a scattered number: 0 for the first,
    // 56132 for the second. The loop ends at least 777 bytes past two full buffers, so the last
    // piece is a partial one.
    for (std::uint32_t i = 0; content.size() < 2 * kTransferBufferBytes + 777; ++i) {
        testfiles::Append(content, "line " + std::to_string(i * 2654435761u % 100003) + "\r\n");
    }
    const std::uint32_t n = static_cast<std::uint32_t>(content.size());
    const testfiles::Bytes zlib = testfiles::Compress(content);
    testfiles::Bytes corrupt = zlib;
    // Inverts one byte in the middle, so the stream starts well and goes wrong only after some
    // output may already have been written.
    corrupt[corrupt.size() / 2] ^= 0xFF;
    const testfiles::Bytes cut(zlib.begin(), zlib.begin() + zlib.size() / 2);
    testfiles::Bytes trailing = zlib;
    trailing.insert(trailing.end(), 100, 0x5A);
    testfiles::Bytes shortDeclared = testfiles::PackageRecord("KVOsetupFPkgFile", n, zlib);
    // One byte less input declared than the stream needs.
    const std::uint32_t lessInput = static_cast<std::uint32_t>(zlib.size() - 1);
    // Patches the stored input length, a little-endian u32 at byte 20 of the record. The stream
    // itself stays whole in the file and mainSize still covers it, so the record's own field is
    // the only thing that is short.
    for (int i = 0; i < 4; ++i) shortDeclared[20 + i] = static_cast<std::uint8_t>(lessInput >> (8 * i));
    // The declared unpacked size is a limit and not an exact promise: 100 bytes too many pass, one
    // too few fails. Bytes after the stream's end do no harm, but the stream must reach its end
    // within the declared input.
    const struct {
        const char* what;
        testfiles::Bytes record;
        Status status;
    } table[] = {
        {"exact sizes", testfiles::PackageRecord("KVOsetupFPkgFile", n, zlib), SFX_OK},
        {"room to spare", testfiles::PackageRecord("KVOsetupFPkgFile", n + 100, zlib), SFX_OK},
        {"bytes after the stream's end", testfiles::PackageRecord("KVOsetupFPkgFile", n, trailing), SFX_OK},
        {"longer than declared", testfiles::PackageRecord("KVOsetupFPkgFile", n - 1, zlib), SFX_ERROR_FILE_INVALID},
        {"corrupt stream", testfiles::PackageRecord("KVOsetupFPkgFile", n, corrupt), SFX_ERROR_FILE_INVALID},
        {"stream cut short", testfiles::PackageRecord("KVOsetupFPkgFile", n, cut), SFX_ERROR_FILE_INVALID},
        {"needs more input than declared", shortDeclared, SFX_ERROR_FILE_INVALID},
    };
    const std::string source = TempPath("archive-main-stream.bin");
    const std::string target = TempPath("archive-main-stream.ovr");
    for (const auto& row : table) {
        WriteFile(source, Bytes(64, 'I') + Bytes(row.record.begin(), row.record.end()));
        SfxArchive archive;
        ASSERT_TRUE(archive.stream.OpenRead(source.c_str()));
        archive.mainOffset = 64;
        archive.mainSize = static_cast<std::uint32_t>(row.record.size());
        EXPECT_EQ(archive.ExtractMainProgram(target.c_str()), row.status) << row.what;
        if (row.status == SFX_OK) {
            // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents, each longer
            // than two transfer buffers, on a mismatch.
            EXPECT_TRUE(ReadFile(target) == Bytes(content.begin(), content.end())) << row.what;
        } else {
            EXPECT_FALSE(Exists(target)) << row.what;
        }
        // Runs for each row, so a file left by one cannot satisfy or upset the next row's check.
        std::remove(target.c_str());
    }
}

TEST(ArchiveExtract, FilesCopiedRawWithTheirTimes) {
    ExtractFixture fixture;
    SfxArchive archive;
    ASSERT_TRUE(archive.stream.OpenRead(fixture.path.c_str()));
    const std::uint32_t rawOffset = static_cast<std::uint32_t>(64 + fixture.main.size());
    struct Case {
        ArchiveEntry entry;
        Bytes content;
    };
    // The first entry points at a package record and must come out still packed, byte for byte. An
    // empty entry is valid anywhere up to and including the end of the file, where its offset
    // equals the file's size; one byte further is among the refused ranges below.
    const std::vector<Case> cases = {
        {{"archive-x-record.vpu", 64, static_cast<std::uint32_t>(fixture.main.size()), 1000000000u}, fixture.main},
        {{"archive-x-raw.txt", rawOffset, static_cast<std::uint32_t>(fixture.raw.size()), 1500000000u}, fixture.raw},
        {{"archive-x-empty", 0, 0, 86400u}, ""},
        {{"archive-x-empty-at-end", static_cast<std::uint32_t>(fixture.file.size()), 0, 86400u}, ""},
    };
    for (const Case& c : cases) {
        const std::string out = JoinPath(fixture.workDirectory, c.entry.name.c_str());
        WriteFile(out, Bytes(5000, 'o'));  // an existing file is truncated and overwritten
        EXPECT_EQ(archive.ExtractFile(fixture.workDirectory.c_str(), c.entry), SFX_OK) << c.entry.name;
        struct stat info;  // before the content is read, which may move the access time on
        ASSERT_EQ(stat(out.c_str(), &info), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(info.st_mtime), c.entry.time) << c.entry.name;
        EXPECT_EQ(static_cast<std::uint32_t>(info.st_atime), c.entry.time) << c.entry.name;
        EXPECT_EQ(ReadFile(out), c.content) << c.entry.name;
        std::remove(out.c_str());
    }
    // A range that is not all in the file was never the maker's: no file, not even one of zeros.
    const std::uint32_t fileSize = static_cast<std::uint32_t>(fixture.file.size());
    // The first range ends 4 bytes past the file. The wrapping one adds up to fileSize - 2 in 32
    // bits, so a check on offset + size alone would let it through. 0x80000000 and 0xFFFFFFF0 turn
    // negative as signed offsets, the latter to -16.
    const std::vector<ArchiveEntry> outside = {
        {"archive-x-past-end", rawOffset + 4, static_cast<std::uint32_t>(fixture.raw.size()), 0},
        {"archive-x-starts-past-end", fileSize + 1, 0, 0},
        {"archive-x-wraps-around", fileSize - 1, 0xFFFFFFFFu, 0},
        {"archive-x-negative-offset", 0x80000000u, 1, 0},
        {"archive-x-at-2-GiB", 0xFFFFFFF0u, 4, 0},
    };
    for (const ArchiveEntry& entry : outside) {
        EXPECT_EQ(archive.ExtractFile(fixture.workDirectory.c_str(), entry), SFX_ERROR_FILE_INVALID) << entry.name;
        EXPECT_FALSE(Exists(JoinPath(fixture.workDirectory, entry.name.c_str()))) << entry.name;
    }
    // The range lies inside the file, so the missing folder is the only reason to fail.
    const ArchiveEntry lost{"x", 0, 4, 0};
    EXPECT_NE(archive.ExtractFile(JoinPath(fixture.workDirectory, "no-such-folder").c_str(), lost), SFX_OK);
    // A name that is already a folder: the open fails, and the folder is not the failure's to remove.
    const ArchiveEntry folder{"archive-x-folder", 64, 4, 0};
    const std::string folderPath = JoinPath(fixture.workDirectory, folder.name.c_str());
    ASSERT_TRUE(std::filesystem::create_directory(folderPath));
    EXPECT_NE(archive.ExtractFile(fixture.workDirectory.c_str(), folder), SFX_OK);
    EXPECT_TRUE(Exists(folderPath));
    std::filesystem::remove(folderPath);
}

namespace {
// What the archive handed over of each written file: the open descriptor, the file's length as it
// stood then, where it goes and its time.
struct HandedOver {
    int descriptor;
    long length;
    std::string path;
    std::uint32_t time;
};
// RecordHandOver gets no context argument, so what it sees goes into this file-level vector, which
// the test clears before each entry.
std::vector<HandedOver> handedOver;
void RecordHandOver(int descriptor, const char* path, std::uint32_t time) {
    // Seeking to the end yields the length at this moment, before anything else touches the file.
    // The descriptor stays open and is the test's to finish.
    handedOver.push_back({descriptor, fdio::Seek(descriptor, 0, SEEK_END), path, time});
}
}  // namespace

// With a taker for its written files, the archive leaves each one open and whole for it to
// finish, and hands over nothing of an entry that failed.
TEST(ArchiveExtract, WrittenFilesHandedOverOpenToBeFinished) {
    ExtractFixture fixture;
    SfxArchive archive;
    ASSERT_TRUE(archive.stream.OpenRead(fixture.path.c_str()));
    // From here on the archive no longer finishes the files itself; without this line it sets
    // their times on its own, as the test before this one checks.
    archive.finishFile = RecordHandOver;
    const std::uint32_t rawOffset = static_cast<std::uint32_t>(64 + fixture.main.size());
    const std::uint32_t rawSize = static_cast<std::uint32_t>(fixture.raw.size());
    struct Case {
        ArchiveEntry entry;
        Status status;
        Bytes content;
    };
    const std::vector<Case> cases = {
        {{"archive-h-raw.txt", rawOffset, rawSize, 1500000000u}, SFX_OK, fixture.raw},
        {{"archive-h-past-end.txt", rawOffset + 4, rawSize, 0}, SFX_ERROR_FILE_INVALID, ""},
        {{"archive-h-empty", 0, 0, 86400u}, SFX_OK, ""},
    };
    for (const Case& c : cases) {
        handedOver.clear();
        const std::string out = JoinPath(fixture.workDirectory, c.entry.name.c_str());
        EXPECT_EQ(archive.ExtractFile(fixture.workDirectory.c_str(), c.entry), c.status) << c.entry.name;
        // A failed entry must leave neither a call nor a file, and there is no descriptor to
        // finish, so the rest of the loop is skipped.
        if (c.status != SFX_OK) {
            EXPECT_TRUE(handedOver.empty()) << c.entry.name;
            EXPECT_FALSE(Exists(out)) << c.entry.name;
            continue;
        }
        ASSERT_EQ(handedOver.size(), 1u) << c.entry.name;
        const HandedOver& file = handedOver[0];
        // The full length is already there at the hand-over, so the taker has nothing left to
        // write.
        EXPECT_EQ(file.length, static_cast<long>(c.entry.size)) << c.entry.name;
        EXPECT_EQ(file.path, out);
        EXPECT_EQ(file.time, c.entry.time) << c.entry.name;
        // Does the taker's part. The time is compared only after this call, because finishing the
        // file is what sets it.
        FinishExtractedFile(file.descriptor, file.path.c_str(), file.time);
        struct stat info;
        ASSERT_EQ(stat(out.c_str(), &info), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(info.st_mtime), c.entry.time) << c.entry.name;
        EXPECT_EQ(ReadFile(out), c.content) << c.entry.name;
        std::remove(out.c_str());
    }
}

namespace {
// Both callbacks write to this one list, so the tests check the order of the calls as well as
// their amounts.
std::vector<std::uint32_t> progressCalls;
void RecordTotal(std::uint32_t total) { progressCalls.push_back(total); }
// The top bit marks an advance: a total of 10 is recorded as 10, an advance of 10 as 0x8000000A.
// This holds for amounts below 2^31.
void RecordAdvance(std::uint32_t amount) { progressCalls.push_back(0x80000000u | amount); }

// Parses a directory listing `list` and extracts it from `source`, with the progress calls recorded.
Status ExtractListed(SfxArchive& archive, const Bytes& list, const std::string& source) {
    archive.progressTotal = RecordTotal;
    archive.progressAdvance = RecordAdvance;
    progressCalls.clear();
    // An empty `list` leaves the LIST record out altogether instead of adding an empty one.
    Bytes directory = Mode() + (list.empty() ? "" : Rec(kTagList, list));
    MemoryStream level;
    level.Open(reinterpret_cast<std::uint8_t*>(&directory[0]), static_cast<std::uint32_t>(directory.size()));
    const Status parsed = archive.ParseDirectory(level);
    if (parsed != SFX_OK) return parsed;
    // The directory was parsed from memory, so the archive's own stream is needed only now, for
    // the files' bytes.
    if (!archive.stream.OpenRead(source.c_str())) return archive.stream.lastError;
    return archive.ExtractAll(RunFolder().Path().c_str());
}
}  // namespace

TEST(ArchiveExtract, AllReportsTotalThenEachFile) {
    ExtractFixture fixture;
    struct Case {
        Bytes list;
        std::vector<std::uint32_t> calls;
        Status status;
        const char* notWritten;
    };
    // The total comes first and counts every listed entry, 10 + 3 for the second row and 10 + 3 +
    // 3 for the third, even though the third stops early. Its second entry starts at 100000,
    // beyond the source file, so there is one advance of 10 and then neither an advance for the
    // failed entry nor a file for the one after it. A directory without files still reports a
    // total of 0.
    const std::vector<Case> cases = {
        {"", {0}, SFX_OK, nullptr},
        {File("archive-all-a", 64, 10, 5) + File("archive-all-b", 70, 3, 5), {13, 0x8000000Au, 0x80000003u}, SFX_OK,
         nullptr},
        // The first entry that fails ends the extraction with its status.
        {File("archive-all-a", 64, 10, 5) + File("archive-all-gone", 100000, 3, 5) + File("archive-all-c", 70, 3, 5),
         {16, 0x8000000Au}, SFX_ERROR_FILE_INVALID, "archive-all-c"},
    };
    for (const Case& c : cases) {
        SfxArchive archive;
        EXPECT_EQ(ExtractListed(archive, c.list, fixture.path), c.status);
        EXPECT_EQ(progressCalls, c.calls);
        if (c.notWritten) {
            EXPECT_FALSE(Exists(JoinPath(fixture.workDirectory, c.notWritten)));
        }
        // Covers every listed entry, written or not; removing one that was never written simply
        // fails.
        for (const ArchiveEntry& e : archive.entries()) std::remove(JoinPath(fixture.workDirectory, e.name.c_str()).c_str());
    }
}

// A write that fails part-way, as on a full disk, leaves no partial file and reports the system's
// reason. A file-size limit makes the write fail here; Windows has no such limit to set.
TEST(ArchiveExtract, FailedWriteLeavesNoPartialFile) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX file-size limit";
#else
    // The content is three times the limit, so the write is refused only after several whole
    // buffers have gone out, and there is a partial file to clean up.
    const std::uint32_t limit = 4 * kTransferBufferBytes;
    const std::string source = TempPath("archive-limited-source.bin");
    const Bytes content(3 * limit, 'r');
    // Has to be written before the limit is lowered, since this file is itself larger than the
    // limit. The record comes first and the raw copy right behind it, at 64 + recordSize.
    WriteFile(source, Bytes(64, 'I') + FullRecord(content) + content);
    const std::string workDirectory = RunFolder().Path();
    const std::uint32_t recordSize = static_cast<std::uint32_t>(FullRecord(content).size());
    struct Case {
        const char* name;
        bool mainProgram;
    };
    const Case cases[] = {{"archive-limited-raw", false}, {"archive-limited-main", true}};
    for (const Case& c : cases) {
        SfxArchive archive;
        ASSERT_TRUE(archive.stream.OpenRead(source.c_str()));
        const std::string out = JoinPath(workDirectory, c.name);
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        // Only the soft limit goes down. The hard one stays, so the process may raise the soft
        // limit again without privileges.
        limited.rlim_cur = limit;
        // By default this signal ends the process. Ignored, it lets the write return with EFBIG,
        // which is the failure under test, so it must be set before the limit is.
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const Status status = c.mainProgram ? InflateRecordToFile(archive.stream, 64, recordSize, out.c_str())
                                            : archive.ExtractFile(workDirectory.c_str(),
                                                                  {c.name, 64 + recordSize, 3 * limit, 5});
        // The limit holds for the whole process, so it is lifted before any check runs; the
        // signal's handler comes back only after that.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        // The two paths report differently: the main program's gives one fixed status, a listed
        // file's passes on the system's reason.
        EXPECT_EQ(status, c.mainProgram ? SFX_ERROR_CANNOT_MAKE : ErrnoToWin32(EFBIG)) << c.name;
        EXPECT_FALSE(Exists(out)) << c.name;
    }
#endif
}

// A large entry moves the bar step by step as it is written, and the steps add up to its size.
TEST(ArchiveExtract, ProgressAdvancesInsideOneLargeEntry) {
    const std::uint32_t piece = kProgressStepBytes;
    const std::uint32_t flag = 0x80000000u;
    struct Case {
        std::uint32_t size;
        std::vector<std::uint32_t> calls;
    };
    // An entry of exactly one step gives a single advance, with no advance of 0 behind it; one
    // byte more gives a second advance of 1. In each row the advances add up to the total.
    const std::vector<Case> cases = {
        {piece, {piece, flag | piece}},
        {piece + 1, {piece + 1, flag | piece, flag | 1}},
        {2 * piece + 5, {2 * piece + 5, flag | piece, flag | piece, flag | 5}},
    };
    const std::string source = TempPath("archive-large-source.bin");
    // The largest entry starts at 7 and ends at 2 * piece + 12, so it fits in the 64 spare bytes.
    Bytes content(2 * piece + 64, '\0');
    // The first term alone would repeat every 256 bytes. The second adds 1 every 2048 bytes, so
    // neighbouring blocks differ and one copied from the wrong place shows.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + (i >> 11));
    WriteFile(source, content);
    for (const Case& c : cases) {
        SfxArchive archive;
        EXPECT_EQ(ExtractListed(archive, File("archive-large-entry", 7, c.size, 5), source), SFX_OK) << c.size;
        EXPECT_EQ(progressCalls, c.calls) << c.size;
        const std::string out = JoinPath(RunFolder().Path(), "archive-large-entry");
        EXPECT_TRUE(ReadFile(out) == content.substr(7, c.size)) << c.size;
        std::remove(out.c_str());
    }
}

TEST(ArchiveOpen, NamesTheCheckThatFailedBeforeTheDirectory) {
    struct Case {
        const char* what;
        Bytes file;  // empty: the stream is never opened
        ArchiveCheck check;
    };
    // Each file passes the checks before the one its row names. A file is laid out as directory
    // record, 4-byte directory offset, 16-byte magic, 40 signature bytes and marker. Just 40 bytes
    // and a marker leave a signed region of 0. With nothing in front of the trailer it starts at
    // 0, so an offset of 1 points past its start, while an offset of 0 leaves a record of no
    // bytes.
    const std::vector<Case> cases = {
        {"stream not open", "", ArchiveCheck::FileOpen},
        {"no signature block", Bytes(100, 'x'), ArchiveCheck::SignatureBlock},
        {"a block covering nothing", Bytes(40, 's') + "KVOSignd", ArchiveCheck::SignedRegion},
        {"a trailer without its magic", Bytes(20, 't') + Bytes(40, 's') + "KVOSignd", ArchiveCheck::TrailerMagic},
        {"a trailer pointing past itself", U32(1) + "KVOsetupSelfExt2" + Bytes(40, 's') + "KVOSignd",
         ArchiveCheck::DirectoryOffset},
        {"an empty directory record", U32(0) + "KVOsetupSelfExt2" + Bytes(40, 's') + "KVOSignd",
         ArchiveCheck::DirectoryRecord},
        {"a directory that is no record", "garbage!" + U32(0) + "KVOsetupSelfExt2" + Bytes(40, 's') + "KVOSignd",
         ArchiveCheck::DirectoryRecord},
        {"a directory without MODE", FullRecord(Rec(kTagCmdl, "t")) + U32(0) + "KVOsetupSelfExt2" + Bytes(40, 's') +
                                         "KVOSignd",
         ArchiveCheck::Directory},
        {"a directory that opens", FullRecord(Mode()) + U32(0) + "KVOsetupSelfExt2" + Bytes(40, 's') + "KVOSignd",
         ArchiveCheck::None},
    };
    for (const Case& c : cases) {
        SfxArchive archive;
        const std::string path = TempPath("archive-open.bin");
        WriteFile(path, c.file);
        if (!c.file.empty()) {
            ASSERT_TRUE(archive.stream.OpenRead(path.c_str())) << c.what;
        }
        // Unverified: the signature itself is sfxmake's and the verifier's tests' business.
        const ArchiveOpening opening = archive.OpenStreamUnverified();
        EXPECT_EQ(opening.failed, c.check) << c.what;
        // The two results must agree: the status is SFX_OK exactly when no check is named as
        // failed.
        EXPECT_EQ(opening.status == SFX_OK, c.check == ArchiveCheck::None) << c.what;
    }
}
