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
    bool Read(void* buffer, std::uint32_t count, std::uint32_t* done = nullptr) override;
    bool Write(const void* buffer, std::uint32_t count, std::uint32_t* done = nullptr) override;
    std::uint8_t* ReadBlock(std::uint32_t count) override;
    void ReleaseBlock(std::uint8_t* block) override;
    std::int32_t Seek(std::int32_t offset, int origin) override;
    void Close() override;
    std::uint32_t Size() override;

    bool written = false;
    int fd = -1;
    Status lastError = 0;

private:
    bool OpenWith(const char* path, int flags);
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
    StreamBlock(ByteStream& stream, std::uint32_t count) : stream_(stream), data_(stream.ReadBlock(count)) {}
    ~StreamBlock() { stream_.ReleaseBlock(data_); }
    StreamBlock(const StreamBlock&) = delete;
    StreamBlock& operator=(const StreamBlock&) = delete;
    std::uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    ByteStream& stream_;
    std::uint8_t* data_;
};

// The only integer readers of the container formats: little-endian, one Read per byte.
// Missing bytes read as zero; callers check magics, lengths and bounds instead.
std::uint8_t ReadU8(ByteStream& stream);
std::uint16_t ReadU16LE(ByteStream& stream);
std::uint32_t ReadU32LE(ByteStream& stream);

// The runtime's error number as a Win32 code.
Status ErrnoToWin32(int error);
