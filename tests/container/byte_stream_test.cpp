/*
 * Exercises the byte streams through their shared interface: a file-backed stream, a stream over a
 * caller's memory block, and the range, block and integer helpers built on both. Bytes from
 * Pattern go in through a file or a buffer and come back through Read, ReadBlock or the helpers,
 * so a wrong offset shows up as a wrong value. BothKinds puts the same bytes behind both streams,
 * and table-driven cases then hold them to one set of rules. Position, lastError and the reported
 * count are checked along with the return values, because callers see failures through them.
 */
#include "common/byte_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "../support/test_files.h"

using testfiles::Bytes;
using testfiles::TempDir;

namespace {

// Byte i is i * 7 + (i >> 13), cut to eight bits. The first term repeats after 256 bytes, and the
// second adds one per 8 KiB so that neighbouring 8 KiB blocks differ: index 0 gives 0, index 8192
// gives 0 + 1 = 1. Index 16 gives 112, the byte several seek tests look for.
Bytes Pattern(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 13));
    return data;
}

TEST(FileStream, OpenReadOfMissingFileReportsFileNotFound) {
    TempDir dir;
    FileStream stream;
    EXPECT_FALSE(stream.OpenRead(dir.File("missing").c_str()));
    // ENOENT maps to 2 in the ErrnoToWin32 table at the end, so this ties the open failure to that
    // mapping.
    EXPECT_EQ(stream.lastError, 2u);
    EXPECT_FALSE(stream.isOpen);
    EXPECT_EQ(stream.fd, -1);
}

TEST(FileStream, SecondOpenFailsWithInvalidHandleAndKeepsTheFirstFile) {
    TempDir dir;
    testfiles::WriteAll(dir.File("a"), {1, 2, 3});
    testfiles::WriteAll(dir.File("b"), {9});
    FileStream stream;
    ASSERT_TRUE(stream.OpenRead(dir.File("a").c_str()));
    EXPECT_FALSE(stream.OpenRead(dir.File("b").c_str()));
    EXPECT_EQ(stream.lastError, 6u);
    EXPECT_FALSE(stream.OpenWrite(dir.File("b").c_str()));
    // Reading 1, 2, 3 shows that the two refused opens left the descriptor and the position of "a"
    // as they were.
    std::uint8_t bytes[3] = {};
    ASSERT_TRUE(stream.Read(bytes, 3));
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(testfiles::ReadAll(dir.File("b")), Bytes{9}) << "the refused open must not truncate";
}

TEST(FileStream, OperationsOnAClosedStreamReportInvalidHandle) {
    FileStream stream;
    std::uint8_t byte = 0;
    EXPECT_FALSE(stream.Read(&byte, 1));
    EXPECT_EQ(stream.lastError, 6u);
    // Cleared so that the 6 expected below has to come from Write and can't be left over from the
    // failed Read.
    stream.lastError = 0;
    EXPECT_FALSE(stream.Write(&byte, 1));
    EXPECT_EQ(stream.lastError, 6u);
    // Closing must be harmless on a stream that was never opened, and harmless again when
    // repeated.
    stream.Close();
    stream.Close();
    EXPECT_FALSE(stream.isOpen);
}

TEST(FileStream, OpenWriteTruncatesAndSizeFollowsWritesUntilTheNextRead) {
    TempDir dir;
    const std::string path = dir.File("out");
    testfiles::WriteAll(path, Pattern(100));
    FileStream stream;
    ASSERT_TRUE(stream.OpenWrite(path.c_str()));
    // The file held 100 bytes before the open, so a size of 0 shows the truncation.
    EXPECT_EQ(stream.Size(), 0u);
    const Bytes ten = Pattern(10);
    std::uint32_t done = 0;
    ASSERT_TRUE(stream.Write(ten.data(), 10, &done));
    EXPECT_EQ(done, 10u);
    EXPECT_TRUE(stream.written);
    // While the written flag is set, Size measures the file again rather than returning a
    // remembered length.
    EXPECT_EQ(stream.Size(), 10u);
    EXPECT_EQ(stream.position, 10u) << "re-measuring must seek back";

    // From here the two lengths drift apart. The read stops at 4 and clears the flag, and the
    // write of 10 from there makes the file 14 long. The next read clears the flag again before
    // anything calls Size, so the 10 measured earlier is still what Size returns.
    stream.Seek(0, SEEK_SET);
    std::uint8_t first[4];
    ASSERT_TRUE(stream.Read(first, 4));
    EXPECT_FALSE(stream.written);
    ASSERT_TRUE(stream.Write(ten.data(), 10));  // now 14 bytes long
    stream.Seek(0, SEEK_SET);
    ASSERT_TRUE(stream.Read(first, 1));
    EXPECT_EQ(stream.Size(), 10u) << "a read ends re-measuring: Size keeps the last measured length";
    stream.Close();
    EXPECT_EQ(testfiles::ReadAll(path).size(), 14u);
}

// A file being written grows under the stream: a seek from its end counts from the end it has now.
TEST(FileStream, SeekFromTheEndFollowsWrites) {
    TempDir dir;
    FileStream stream;
    ASSERT_TRUE(stream.OpenWrite(dir.File("growing").c_str()));
    const Bytes ten = Pattern(10);
    for (std::uint32_t written = 10; written <= 30; written += 10) {
        ASSERT_TRUE(stream.Write(ten.data(), 10));
        EXPECT_EQ(stream.Seek(-3, SEEK_END), static_cast<std::int32_t>(written - 3)) << written;
        // This second seek also puts the stream back at the end for the next round. Left at -3,
        // the next write would overlap three bytes and the file would grow by 7 instead of 10.
        EXPECT_EQ(stream.Seek(0, SEEK_END), static_cast<std::int32_t>(written)) << written;
    }
}

TEST(FileStream, LargeTransfersArriveWhole) {
    // Larger than one 4 MiB descriptor call, so the transfer loop must go round.
    TempDir dir;
    const std::string path = dir.File("big");
    // At 4 MiB per call this takes two rounds, 4 MiB and then 1 MiB + 3. The odd 3 keeps the last
    // round from being a round size.
    const Bytes data = Pattern(5 * 1024 * 1024 + 3);
    {
        // The inner scope ends the writer's life before the same path is opened for reading.
        FileStream out;
        ASSERT_TRUE(out.OpenWrite(path.c_str()));
        ASSERT_TRUE(out.Write(data.data(), static_cast<std::uint32_t>(data.size())));
    }
    FileStream in;
    ASSERT_TRUE(in.OpenRead(path.c_str()));
    EXPECT_EQ(in.Size(), data.size());
    Bytes back(data.size());
    std::uint32_t done = 0;
    ASSERT_TRUE(in.Read(back.data(), static_cast<std::uint32_t>(back.size()), &done));
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(in.position, data.size());
    EXPECT_EQ(back, data);
}

TEST(FileStream, ShortReadFailsKeepsPositionAndReadBlockZeroFillsTheTail) {
    TempDir dir;
    const std::string path = dir.File("short");
    testfiles::WriteAll(path, {0xAA, 0xBB, 0xCC});
    FileStream stream;
    ASSERT_TRUE(stream.OpenRead(path.c_str()));
    std::uint8_t buffer[8];
    // Preset to a value no correct result can have, so the check shows that Read stores the count
    // even when it fails.
    std::uint32_t done = 99;
    EXPECT_FALSE(stream.Read(buffer, 8, &done));
    EXPECT_EQ(done, 3u);
    // Three bytes were fetched, yet the position goes back to where the read began, so a caller
    // can retry with a smaller count.
    EXPECT_EQ(stream.position, 0u);
    EXPECT_NE(stream.lastError, 0u);

    stream.Seek(1, SEEK_SET);
    // From offset 1 only two of the six bytes exist. The block is still handed out, with four
    // zeros behind them, so a non-null block doesn't prove that the data was there; Complete
    // answers that.
    StreamBlock block(stream, 6);
    ASSERT_TRUE(block);
    const Bytes got(block.get(), block.get() + 6);
    EXPECT_EQ(got, (Bytes{0xBB, 0xCC, 0, 0, 0, 0}));
}

TEST(FileStream, AFailedSeekLeavesNothingToReadUntilTheNextSeekLands) {
    TempDir dir;
    testfiles::WriteAll(dir.File("f"), Pattern(64));
    FileStream stream;
    ASSERT_TRUE(stream.OpenRead(dir.File("f").c_str()));
    std::uint8_t bytes[8] = {};
    // Moves the stream to 8 first. If the failed seek below merely left the position alone, the
    // next read would succeed with bytes from the wrong place.
    ASSERT_TRUE(stream.Read(bytes, 8));
    // An offset of 2 GiB or more reaches the descriptor negative.
    EXPECT_EQ(stream.Seek(static_cast<std::int32_t>(0x80000000u), SEEK_SET), -1);
    std::uint32_t done = 99;
    EXPECT_FALSE(stream.Read(bytes, 8, &done)) << "bytes 8..15 would be read as if from the offset asked for";
    EXPECT_EQ(done, 0u);
    StreamBlock block(stream, 8);
    EXPECT_FALSE(block.Complete());
    // An absolute seek needs no current position, which is why it can bring the stream back.
    EXPECT_EQ(stream.Seek(16, SEEK_SET), 16);
    ASSERT_TRUE(stream.Read(bytes, 1));
    EXPECT_EQ(bytes[0], Pattern(64)[16]);
}

// The same bytes behind both kinds of stream, for rules that hold for either.
class BothKinds {
public:
    // The file stream reads a copy on disk, while the memory stream works directly on memory_, so
    // that buffer must not be resized afterwards. Neither open is checked here, hence the ASSERT
    // on isOpen in the tests that use this class.
    explicit BothKinds(std::size_t size) : memory_(Pattern(size)) {
        testfiles::WriteAll(dir_.File("f"), memory_);
        file_.OpenRead(dir_.File("f").c_str());
        view_.Open(memory_.data(), static_cast<std::uint32_t>(size));
    }
    // The pointers lead into this object and are good only as long as it lives.
    std::vector<ByteStream*> Streams() { return {&file_, &view_}; }

private:
    // Declaration order matters: members are destroyed in reverse, so both streams go before the
    // buffer and the directory they depend on.
    TempDir dir_;
    Bytes memory_;
    FileStream file_;
    MemoryStream view_;
};

TEST(SeekToRange, LandsOnlyOnRangesInsideTheStream) {
    BothKinds both(100);
    struct Case {
        std::uint32_t offset;
        std::uint32_t length;
        bool lands;
    };
    // A range lands when its end doesn't pass 100, so an empty range at 100 is fine and one at 101
    // isn't. The large values catch 32-bit wrapping: 99 + 0xFFFFFFFF wraps to 98 and 0xFFFFFFFF +
    // 1 wraps to 0, both of which would look as if they were inside. 0x80000000 turns negative as
    // a signed offset.
    const std::vector<Case> cases = {
        {0, 100, true},          {99, 1, true},           {100, 0, true},        {50, 0, true},
        {100, 1, false},         {101, 0, false},         {1, 100, false},       {99, 0xFFFFFFFFu, false},
        {0x80000000u, 0, false}, {0xFFFFFFFFu, 1, false}, {0x7FFFFFFFu, 0, false},
    };
    for (ByteStream* stream : both.Streams()) {
        ASSERT_TRUE(stream->isOpen);
        for (const Case& c : cases) {
            // No case starts at 7, so a matching position afterwards proves that the stream moved.
            stream->Seek(7, SEEK_SET);
            EXPECT_EQ(SeekToRange(*stream, c.offset, c.length), c.lands) << c.offset << "+" << c.length;
            if (c.lands) {
                EXPECT_EQ(stream->position, c.offset);
            }
        }
    }
}

TEST(ByteStream, SeeksFromEachOriginLandAlikeOnBothKinds) {
    BothKinds both(100);
    struct Case {
        std::int32_t offset;
        int origin;
        std::int32_t lands;  // from position 10
    };
    const std::vector<Case> cases = {
        {42, SEEK_SET, 42}, {5, SEEK_CUR, 15}, {-3, SEEK_CUR, 7}, {0, SEEK_CUR, 10}, {-1, SEEK_END, 99}, {0, SEEK_END, 100},
        // The last offset of the range still lands, from the start and from where the stream is.
        {0x7FFFFFFF, SEEK_SET, 0x7FFFFFFF}, {0x7FFFFFFF - 10, SEEK_CUR, 0x7FFFFFFF},
    };
    for (ByteStream* stream : both.Streams()) {
        ASSERT_TRUE(stream->isOpen);
        for (const Case& c : cases) {
            // Relative cases are computed from 10, and the previous case left the stream
            // elsewhere, so the start is set anew for each one.
            stream->Seek(10, SEEK_SET);
            EXPECT_EQ(stream->Seek(c.offset, c.origin), c.lands) << c.offset << " from " << c.origin;
            EXPECT_EQ(stream->position, static_cast<std::uint32_t>(c.lands)) << c.offset << " from " << c.origin;
            // Landing at or beyond the end is allowed, but there is no byte there to compare.
            if (c.lands < 100) {
                EXPECT_EQ(ReadU8(*stream), Pattern(100)[c.lands]) << c.offset << " from " << c.origin;
            }
        }
    }
}

// A seek that would leave [0, 2 GiB), or that starts from where a failed one left the stream,
// fails on both kinds and leaves nothing to read until a seek from the start lands: the finders
// walk attacker-chosen offsets over both.
TEST(ByteStream, FailedSeeksFailAlikeOnBothKinds) {
    BothKinds both(100);
    struct Case {
        std::int32_t offset;
        int origin;
        bool fromLost;  // after a failed seek rather than from position 10
    };
    // The first five cases leave the range from a known place: 10 - 11 and 100 - 101 both give -1,
    // and 0x7FFFFFFF added to 10 or to 100 passes the last offset. The others step from a lost
    // position, where even a step of 0 must fail, since there is nothing to count from.
    const std::vector<Case> cases = {
        {-11, SEEK_CUR, false},
        {static_cast<std::int32_t>(0x80000000u), SEEK_SET, false},
        {-1, SEEK_SET, false},
        {-101, SEEK_END, false},
        {0x7FFFFFFF, SEEK_CUR, false},
        {0x7FFFFFFF, SEEK_END, false},
        {16, SEEK_CUR, true},
        {0, SEEK_CUR, true},
        // From the lost position the most negative step would land exactly on the last offset.
        {static_cast<std::int32_t>(0x80000000u), SEEK_CUR, true},
    };
    for (ByteStream* stream : both.Streams()) {
        ASSERT_TRUE(stream->isOpen);
        for (const Case& c : cases) {
            stream->Seek(10, SEEK_SET);
            // Seeking to -1 fails on purpose and puts the stream into the lost state that the
            // relative seek then starts from.
            if (c.fromLost) stream->Seek(-1, SEEK_SET);
            EXPECT_EQ(stream->Seek(c.offset, c.origin), -1) << c.offset << " from " << c.origin;
            std::uint8_t bytes[4];
            std::uint32_t done = 99;
            EXPECT_FALSE(stream->Read(bytes, 4, &done)) << c.offset << " from " << c.origin;
            EXPECT_EQ(done, 0u);
            EXPECT_FALSE(StreamBlock(*stream, 4).Complete());
            EXPECT_EQ(stream->Seek(16, SEEK_SET), 16);
            EXPECT_EQ(ReadU8(*stream), Pattern(100)[16]);
        }
    }
}

// A read that cannot be served whole fails on both kinds, reports what there was and stays where
// it was, so that a smaller read from there still gets the same bytes.
TEST(ByteStream, ShortReadsFailAlikeOnBothKinds) {
    BothKinds both(100);
    struct Case {
        std::uint32_t from;
        std::uint32_t count;
        std::uint32_t available;
    };
    // From 96, a request for 8 finds 4. Starts beyond the end are reachable by seeking but hold
    // nothing, and at 101 even an empty read fails, whereas at exactly 100 it succeeds, as checked
    // after the loop.
    const std::vector<Case> cases = {{96, 8, 4}, {100, 1, 0}, {120, 4, 0}, {101, 0, 0}, {0, 101, 100}};
    const Bytes pattern = Pattern(100);
    for (ByteStream* stream : both.Streams()) {
        ASSERT_TRUE(stream->isOpen);
        for (const Case& c : cases) {
            stream->Seek(static_cast<std::int32_t>(c.from), SEEK_SET);
            Bytes buffer(c.count);
            std::uint32_t done = 99;
            EXPECT_FALSE(stream->Read(buffer.data(), c.count, &done)) << c.from << "+" << c.count;
            EXPECT_EQ(done, c.available) << c.from << "+" << c.count;
            EXPECT_EQ(stream->position, c.from) << c.from << "+" << c.count;
            if (c.available == 0) continue;
            // Asking again for just the available count only works because the failed read didn't
            // move the stream.
            ASSERT_TRUE(stream->Read(buffer.data(), c.available, &done)) << c.from << "+" << c.count;
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.available),
                      Bytes(pattern.begin() + c.from, pattern.begin() + c.from + c.available));
            EXPECT_EQ(stream->position, c.from + c.available);
        }
        std::uint8_t byte;
        stream->Seek(100, SEEK_SET);
        EXPECT_TRUE(stream->Read(&byte, 0)) << "an empty read succeeds even at the end";
    }
}

// With 10 bytes and a start at 4, six is the exact fit and seven is one too many. An empty block
// at the end counts as complete because nothing is missing from it.
TEST(StreamBlock, IsCompleteOnlyWhenEveryByteArrived) {
    BothKinds both(10);
    for (ByteStream* stream : both.Streams()) {
        ASSERT_TRUE(stream->isOpen);
        stream->Seek(4, SEEK_SET);
        EXPECT_TRUE(StreamBlock(*stream, 6).Complete());
        stream->Seek(4, SEEK_SET);
        EXPECT_FALSE(StreamBlock(*stream, 7).Complete());
        stream->Seek(10, SEEK_SET);
        EXPECT_TRUE(StreamBlock(*stream, 0).Complete());
    }
}

TEST(FileStream, ZeroCountReadSucceeds) {
    TempDir dir;
    testfiles::WriteAll(dir.File("f"), {});
    FileStream stream;
    ASSERT_TRUE(stream.OpenRead(dir.File("f").c_str()));
    std::uint8_t byte;
    // Position and length are both 0 here, so this is the empty read at the end on a file without
    // any bytes.
    EXPECT_TRUE(stream.Read(&byte, 0));
}

TEST(MemoryStream, ReadBlockIsAViewAndRefusesMoreThanRemains) {
    Bytes data = Pattern(16);
    MemoryStream stream;
    ASSERT_TRUE(stream.Open(data.data(), 16));
    stream.Seek(4, SEEK_SET);
    // 12 bytes remain after offset 4, so 13 is refused outright with null and no movement, unlike
    // the zero-filled block a file stream gives.
    EXPECT_EQ(stream.ReadBlock(13), nullptr);
    EXPECT_EQ(stream.position, 4u);
    std::uint8_t* view = stream.ReadBlock(12);
    // The pointer leads into the caller's own buffer, so it is valid only while that buffer is.
    EXPECT_EQ(view, data.data() + 4);
    EXPECT_EQ(stream.position, 16u);
    EXPECT_NE(stream.ReadBlock(0), nullptr) << "an empty block at the very end is still a block";
    stream.Seek(40, SEEK_SET);
    EXPECT_EQ(stream.ReadBlock(0), nullptr);
}

TEST(MemoryStream, WriteNeverGrowsTheBlockAndCloseLeavesItAlone) {
    Bytes data(4, 0);
    MemoryStream stream;
    EXPECT_FALSE(stream.Open(nullptr, 4));
    ASSERT_TRUE(stream.Open(data.data(), 4));
    const std::uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    std::uint32_t done = 0;
    stream.Seek(2, SEEK_SET);
    // Two of the six bytes fit and the call still returns true, so a caller that needs all of them
    // must compare the count.
    EXPECT_TRUE(stream.Write(six, 6, &done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(data, (Bytes{0, 0, 1, 2}));
    // At the end there is no room left at all: that write fails rather than "succeed" with nothing.
    EXPECT_FALSE(stream.Write(six, 1, &done));
    EXPECT_EQ(data, (Bytes{0, 0, 1, 2}));
    // Close drops the pointer without freeing the block. The vector still owns that memory and
    // would otherwise release it a second time.
    stream.Close();
    EXPECT_FALSE(stream.isOpen);
    EXPECT_EQ(stream.block, nullptr);
}

// Seven bytes serve the reads as 4 + 2 + 1. The third read finds only 0x07 and takes zeros for its
// upper three bytes, giving 7, and the last finds nothing and gives 0. The value alone therefore
// can't tell a stored zero from missing data.
TEST(IntegerReaders, AreLittleEndianAndZeroFillMissingBytes) {
    Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    MemoryStream stream;
    ASSERT_TRUE(stream.Open(data.data(), static_cast<std::uint32_t>(data.size())));
    EXPECT_EQ(ReadU32LE(stream), 0x04030201u);
    EXPECT_EQ(ReadU16LE(stream), 0x0605u);
    EXPECT_EQ(ReadU32LE(stream), 0x07u);
    EXPECT_EQ(ReadU8(stream), 0u);
}

// The last row holds numbers without a mapping of their own, among them 0 and -1, and they all
// fall back to 120.
TEST(ErrnoToWin32, MapsEveryNamedNumberAndNothingElse) {
    const struct {
        int error;
        Status win32;
    } table[] = {
        {ENOENT, 2},   {E2BIG, 10}, {ENOEXEC, 11}, {EBADF, 6},    {ECHILD, 128}, {EAGAIN, 89},
        {ENOMEM, 8},   {EACCES, 5}, {EEXIST, 183}, {EXDEV, 17},   {ENODEV, 15},  {ENOTDIR, 3},
        {EINVAL, 87},  {EMFILE, 4}, {ENOSPC, 112}, {EPIPE, 109},  {ENOTEMPTY, 145},
        {0, 120},      {EISDIR, 120}, {ERANGE, 120}, {-1, 120},
    };
    for (const auto& row : table) EXPECT_EQ(ErrnoToWin32(row.error), row.win32) << "errno " << row.error;
}

}  // namespace

// A device that is always full: the write's own reason reaches lastError, never a number that an
// earlier call left behind.
TEST(FileStream, WriteToAFullDeviceReportsDiskFull) {
#ifdef _WIN32
    const char* const kFullDevice = "Z:\\dev\\full";
#else
    const char* const kFullDevice = "/dev/full";
#endif
    FileStream stream;
    // Systems that have no such device, or don't let it be opened for writing, skip the test
    // instead of failing it.
    if (!stream.OpenWrite(kFullDevice)) GTEST_SKIP() << "no full device here";
    const Bytes data = Pattern(3 * 1024 * 1024);
    // Planted after the open and the buffer setup, since either could change errno. EINVAL maps to
    // 87, so a stale value reaching lastError would show up as something other than disk full.
    errno = EINVAL;
    std::uint32_t done = 1;
    EXPECT_FALSE(stream.Write(data.data(), static_cast<std::uint32_t>(data.size()), &done));
    EXPECT_EQ(stream.lastError, SFX_ERROR_DISK_FULL);
    EXPECT_LT(done, data.size());
}
