#pragma once
#include <cstdint>
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END as the origins of Seek

#include "common/status.h"

// One stream abstraction for reading the launcher's file, parsing blocks in memory and writing
// extracted files. Operations answer true/false (or a block/null); a FileStream keeps the reason.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t* done = nullptr);
    virtual bool Write(const void* buffer, std::uint32_t count, std::uint32_t* done = nullptr) = 0;
    virtual std::uint8_t* ReadBlock(std::uint32_t count) = 0;
    virtual void ReleaseBlock(std::uint8_t* block) = 0;
    virtual std::int32_t Seek(std::int32_t offset, int origin) = 0;
    virtual void Close() = 0;
    virtual std::uint32_t Size();

    std::uint32_t position = 0;
    std::uint32_t size = 0;
    bool isOpen = false;
};

// Descriptor I/O; the file is at most 2 GiB - 1 bytes, since offsets go to the runtime signed.
class FileStream : public ByteStream {
public:
    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream() override { Close(); }

    bool OpenRead(const char* path);
    bool OpenWrite(const char* path);
    // Takes over a descriptor opened elsewhere (with sharing the runtime's open cannot ask for);
    // the stream closes it. Fails with lastError 6 when already open or given -1.
    bool Adopt(int descriptor);
    bool Read(void* buffer, std::uint32_t count, std::uint32_t* done = nullptr) override;
    bool Write(const void* buffer, std::uint32_t count, std::uint32_t* done = nullptr) override;
    std::uint8_t* ReadBlock(std::uint32_t count) override;
    void ReleaseBlock(std::uint8_t* block) override;
    std::int32_t Seek(std::int32_t offset, int origin) override;
    void Close() override;
    std::uint32_t Size() override;
    // Gives the descriptor to a new owner, uncommitted and open, and leaves the stream closed;
    // -1 when there is none.
    int Release();

    bool written = false;
    int fd = -1;
    Status lastError = 0;
    // Told how many bytes each read brought, for a tool that shows how far it has come.
    void (*readProgress)(std::uint32_t bytes) = nullptr;

private:
    bool OpenWith(const char* path, int flags);
    // The file's length now, measured again while `written` is set but, unlike Size, not kept.
    std::uint32_t Length();
};

// A view over somebody else's bytes: never allocates, never frees, never grows.
class MemoryStream : public ByteStream {
public:
    bool Open(std::uint8_t* data, std::uint32_t length);
    bool Read(void* buffer, std::uint32_t count, std::uint32_t* done = nullptr) override;
    bool Write(const void* buffer, std::uint32_t count, std::uint32_t* done = nullptr) override;
    std::uint8_t* ReadBlock(std::uint32_t count) override;
    void ReleaseBlock(std::uint8_t* block) override;
    std::int32_t Seek(std::int32_t offset, int origin) override;
    void Close() override;

    std::uint8_t* block = nullptr;
};

// Owns one ReadBlock result and hands it back to its stream on every path.
class StreamBlock {
public:
    StreamBlock(ByteStream& stream, std::uint32_t count)
        : stream_(stream), start_(stream.position), count_(count), data_(stream.ReadBlock(count)) {}
    ~StreamBlock() { stream_.ReleaseBlock(data_); }
    StreamBlock(const StreamBlock&) = delete;
    StreamBlock& operator=(const StreamBlock&) = delete;
    std::uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    // Every byte arrived: a FileStream's block is zero-filled where a read fell short, and only a
    // whole read moves the position on by the count.
    bool Complete() const { return data_ && stream_.position - start_ == count_; }

private:
    ByteStream& stream_;
    std::uint32_t start_;
    std::uint32_t count_;
    std::uint8_t* data_;
};

// The heap buffer that large ranges are read and written through. Measured on a 256 MiB file,
// natively and under Wine: 2 KiB steps spend more time in system calls than MD5 spends on the
// bytes, 128 KiB makes them negligible, and larger blocks only cost cache misses.
constexpr std::uint32_t kTransferBufferBytes = 128u * 1024;

// Offsets go to the runtime as signed 32-bit values.
constexpr std::uint32_t kMaxStreamOffset = 0x7FFFFFFFu;

// Seeks to `offset` only when [offset, offset + length) lies inside the stream and below 2 GiB,
// and the seek landed there; otherwise false, and nothing may be read on trust.
bool SeekToRange(ByteStream& stream, std::uint32_t offset, std::uint32_t length);

// The only integer readers of the container formats: little-endian, one Read per byte.
// Missing bytes read as zero; callers check magics, lengths and bounds instead.
std::uint8_t ReadU8(ByteStream& stream);
std::uint16_t ReadU16LE(ByteStream& stream);
std::uint32_t ReadU32LE(ByteStream& stream);

// The runtime's error number as a Win32 code.
Status ErrnoToWin32(int error);
