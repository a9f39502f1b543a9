#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/file_io.h"

// One piece of an entry's content on its way from the input file to the output.
struct Piece {
    std::size_t entry = 0;   // which entry it belongs to
    bool deflate = false;    // deflated by a worker; otherwise written as read
    bool first = false;      // the entry's first piece
    bool last = false;       // the entry's last piece
    Bytes dictionary;        // deflated pieces: the content just before this piece
    Bytes input;
    Bytes output;            // what goes into the output file
    std::uint32_t adler = 1; // Adler-32 of `input` (deflated pieces)
    std::string error;       // set by a worker whose deflate failed
};

// Pieces go in one at a time and come out done in the order they went in; a fixed number of
// workers deflate them in between, and at most `capacity` pieces are held at once, so memory stays
// bounded however large the input and the output is the same for every number of workers.
class PiecePool {
public:
    PiecePool(unsigned workers, std::size_t capacity);
    ~PiecePool();
    PiecePool(const PiecePool&) = delete;
    PiecePool& operator=(const PiecePool&) = delete;

    bool Full() const;
    bool Empty() const;
    void Submit(std::unique_ptr<Piece> piece);
    // The oldest piece once it is done; null when nothing is in flight.
    std::unique_ptr<Piece> TakeOldest();

private:
    struct Slot {
        std::unique_ptr<Piece> piece;
        bool taken = false;
        bool done = false;
    };
    void Work();

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable pieceDone_;
    std::deque<std::shared_ptr<Slot>> slots_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
