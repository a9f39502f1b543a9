#include "common/byte_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/descriptor_io.h"

namespace {
// No descriptor call moves more than this, however large the request.
constexpr std::uint32_t kMaxTransfer = 4u * 1024 * 1024;
// The position a failed seek leaves (-1 from the runtime).
constexpr std::uint32_t kLostPosition = 0xFFFFFFFFu;

template <typename Transfer>
std::uint32_t TransferChunked(std::uint32_t count, Transfer transfer) {
    std::uint32_t total = 0;
    while (total < count) {
        std::uint32_t piece = count - total < kMaxTransfer ? count - total : kMaxTransfer;
        int n = transfer(total, piece);
        if (n <= 0) break;
        total += static_cast<std::uint32_t>(n);
    }
    return total;
}

// Where a seek lands, the same for both kinds of stream: within [0, 2 GiB), counted from the
// start, the current position or `size`. A seek that would leave that range, or that starts
// from a position a failed seek lost, is a failure (kLostPosition): a descriptor's own failed
// seek stays where it was, and a relative seek from there would read on from the wrong place.
std::uint32_t SeekTarget(std::uint32_t position, std::uint32_t size, std::int32_t offset, int origin) {
    std::int64_t base = 0;
    if (origin == SEEK_CUR) {
        if (position == kLostPosition) return kLostPosition;
        base = position;
    } else if (origin == SEEK_END) {
        base = size;
    } else if (origin != SEEK_SET) {
        return kLostPosition;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > kMaxStreamOffset) return kLostPosition;
    return static_cast<std::uint32_t>(target);
}
}  // namespace

bool ByteStream::Read(void*, std::uint32_t, std::uint32_t*) { return false; }

std::uint32_t ByteStream::Size() { return size; }

bool FileStream::OpenWith(const char* path, int flags) {
    if (isOpen) {
        lastError = SFX_ERROR_INVALID_HANDLE;
        return false;
    }
    const int opened = fdio::Open(path, flags, fdio::kCreateMode);
    if (opened == -1) {
        lastError = ErrnoToWin32(errno);
        return false;
    }
    return Adopt(opened);
}

bool FileStream::Adopt(int descriptor) {
    if (isOpen || descriptor == -1) {
        lastError = SFX_ERROR_INVALID_HANDLE;
        return false;
    }
    fd = descriptor;
    isOpen = true;
    size = static_cast<std::uint32_t>(fdio::Seek(fd, 0, SEEK_END));
    fdio::Seek(fd, 0, SEEK_SET);
    position = 0;
    return true;
}

bool FileStream::OpenRead(const char* path) { return OpenWith(path, fdio::kOpenRead); }

bool FileStream::OpenWrite(const char* path) {
    if (!isOpen) written = false;
    return OpenWith(path, fdio::kOpenWrite);
}

bool FileStream::Read(void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (!isOpen) {
        lastError = SFX_ERROR_INVALID_HANDLE;
        return false;
    }
    // After a failed seek the descriptor still stands where the last read stopped; reading on
    // from there would hand out bytes from the wrong place. Past the end there is nothing to
    // read, not even nothing, as on a memory stream.
    if (position == kLostPosition || position > Length()) {
        if (done) *done = 0;
        return false;
    }
    written = false;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = TransferChunked(count, [&](std::uint32_t at, std::uint32_t piece) {
        return fdio::Read(fd, bytes + at, piece);
    });
    if (done) *done = total;
    if (total != count) {
        lastError = ErrnoToWin32(errno);
        // A short read fails and stays where it was, as a memory stream's does.
        fdio::Seek(fd, static_cast<long>(position), SEEK_SET);
        return false;
    }
    if (readProgress) readProgress(total);
    position = static_cast<std::uint32_t>(fdio::Seek(fd, 0, SEEK_CUR));
    return true;
}

bool FileStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (!isOpen) {
        lastError = SFX_ERROR_INVALID_HANDLE;
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Cleared before each call: a write that falls short on a full disk may set no error number,
    // and whatever an earlier call left behind is not this write's reason.
    std::uint32_t total = TransferChunked(count, [&](std::uint32_t at, std::uint32_t piece) {
        errno = 0;
        return fdio::Write(fd, bytes + at, piece);
    });
    if (done) *done = total;
    if (total != count) {
        lastError = errno != 0 ? ErrnoToWin32(errno) : SFX_ERROR_DISK_FULL;
        return false;
    }
    position = static_cast<std::uint32_t>(fdio::Seek(fd, 0, SEEK_CUR));
    written = true;
    return true;
}

std::uint8_t* FileStream::ReadBlock(std::uint32_t count) {
    // No block from past the end or from where a failed seek left the stream, as a memory stream
    // gives none there.
    if (!isOpen || position == kLostPosition || position > Length()) return nullptr;
    // Zero-filled, so that whatever a short read leaves unread stays zero.
    auto* block = static_cast<std::uint8_t*>(std::calloc(count ? count : 1, 1));
    if (!block) return nullptr;
    Read(block, count);
    return block;
}

void FileStream::ReleaseBlock(std::uint8_t* block) { std::free(block); }

std::int32_t FileStream::Seek(std::int32_t offset, int origin) {
    if (!isOpen) {
        lastError = SFX_ERROR_INVALID_HANDLE;
        position = kLostPosition;
        return -1;
    }
    const std::uint32_t target = SeekTarget(position, origin == SEEK_END ? Size() : size, offset, origin);
    if (target == kLostPosition) {
        lastError = SFX_ERROR_INVALID_PARAMETER;
        position = kLostPosition;
        return -1;
    }
    if (fdio::Seek(fd, static_cast<long>(target), SEEK_SET) != static_cast<long>(target)) {
        lastError = ErrnoToWin32(errno);
        position = kLostPosition;
        return -1;
    }
    position = target;
    return static_cast<std::int32_t>(position);
}

void FileStream::Close() {
    if (fd != -1) {
        fdio::Commit(fd);
        fdio::CloseFd(fd);
    }
    written = false;
    fd = -1;
    isOpen = false;
}

int FileStream::Release() {
    const int descriptor = fd;
    written = false;
    fd = -1;
    isOpen = false;
    return descriptor;
}

std::uint32_t FileStream::Length() {
    if (!written) return size;
    const auto length = static_cast<std::uint32_t>(fdio::Seek(fd, 0, SEEK_END));
    fdio::Seek(fd, static_cast<long>(position), SEEK_SET);
    return length;
}

std::uint32_t FileStream::Size() {
    size = Length();
    return size;
}

bool MemoryStream::Open(std::uint8_t* data, std::uint32_t length) {
    if (isOpen || !data) return false;
    block = data;
    isOpen = true;
    size = length;
    position = 0;
    return true;
}

bool MemoryStream::Read(void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done) *done = 0;
    if (!isOpen || position > size) return false;  // past the end, or lost
    // Whole or not at all, as a file stream reads: what there was is reported, the position stays.
    const std::uint32_t left = position < size ? size - position : 0;
    const std::uint32_t n = count < left ? count : left;
    if (n != 0) std::memcpy(buffer, block + position, n);
    if (done) *done = n;
    if (n != count) return false;
    position += n;
    return true;
}

bool MemoryStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (!isOpen || position >= size) return false;
    std::uint32_t n = count < size - position ? count : size - position;
    std::memcpy(block + position, buffer, n);
    if (done) *done = n;
    position += n;
    return true;
}

std::uint8_t* MemoryStream::ReadBlock(std::uint32_t count) {
    if (!isOpen || position > size || count > size - position) return nullptr;
    std::uint8_t* view = block + position;
    position += count;
    return view;
}

void MemoryStream::ReleaseBlock(std::uint8_t*) {}

std::int32_t MemoryStream::Seek(std::int32_t offset, int origin) {
    // Past the end is allowed, as on a file; the next read refuses it.
    position = SeekTarget(position, size, offset, origin);
    return static_cast<std::int32_t>(position);
}

void MemoryStream::Close() {
    block = nullptr;
    isOpen = false;
}

bool SeekToRange(ByteStream& stream, std::uint32_t offset, std::uint32_t length) {
    const std::uint32_t size = stream.Size();
    if (offset > kMaxStreamOffset || offset > size || length > size - offset) return false;
    return stream.Seek(static_cast<std::int32_t>(offset), SEEK_SET) == static_cast<std::int32_t>(offset);
}

std::uint8_t ReadU8(ByteStream& stream) {
    std::uint8_t byte = 0;
    stream.Read(&byte, 1);
    return byte;
}

std::uint16_t ReadU16LE(ByteStream& stream) {
    std::uint16_t low = ReadU8(stream);
    return static_cast<std::uint16_t>(low | (ReadU8(stream) << 8));
}

std::uint32_t ReadU32LE(ByteStream& stream) {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<std::uint32_t>(ReadU8(stream)) << shift;
    return value;
}
