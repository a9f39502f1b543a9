#pragma once
#include <cstdint>
#include <cstdlib>

// Owns one block from std::malloc: a scratch copy, a digest buffer, a record's inflated content.
// Empty requests still get a block, so that a null data pointer always means "out of memory".
class HeapBlock {
public:
    HeapBlock() = default;
    explicit HeapBlock(std::size_t bytes) : data(static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1))) {}
    ~HeapBlock() { std::free(data); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;

    // Hands the block to a caller that frees it with std::free.
    std::uint8_t* release() {
        std::uint8_t* block = data;
        data = nullptr;
        return block;
    }

    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};
