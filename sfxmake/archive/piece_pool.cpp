/*
 * Deflates pieces on worker threads and hands them back in submission order. Submit queues a slot,
 * a worker claims the oldest untaken one, and TakeOldest waits until the front slot is done. One
 * mutex guards the queue and the slot flags, while compression itself runs unlocked.
 */
#include "archive/piece_pool.h"

#include <zlib.h>

#include "archive/chunked_deflate.h"

PiecePool::PiecePool(unsigned workers, std::size_t capacity) : capacity_(capacity) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

// Workers test the stop flag before claiming a piece, so a piece being deflated is finished while
// unclaimed ones are dropped.
PiecePool::~PiecePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool PiecePool::Full() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size() >= capacity_;
}

bool PiecePool::Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.empty();
}

// Does not enforce the capacity: the caller must check Full() first. A piece that needs no
// deflating enters as both taken and done, so workers pass over it.
void PiecePool::Submit(std::unique_ptr<Piece> piece) {
    auto slot = std::make_shared<Slot>();
    const bool work = piece->deflate;
    slot->piece = std::move(piece);
    slot->done = !work;
    slot->taken = !work;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.push_back(std::move(slot));
    }
    if (work) {
        workAvailable_.notify_one();
    } else {
        pieceDone_.notify_one();
    }
}

std::unique_ptr<Piece> PiecePool::TakeOldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (slots_.empty()) return nullptr;
    // If the second piece finishes before the first, it stays queued until the first has left. The
    // predicate reads the front slot, so only one thread may take pieces.
    pieceDone_.wait(lock, [this] { return slots_.front()->done; });
    std::unique_ptr<Piece> piece = std::move(slots_.front()->piece);
    slots_.pop_front();
    return piece;
}

void PiecePool::Work() {
    for (;;) {
        std::shared_ptr<Slot> slot;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The oldest piece first: the writer waits for that one.
            auto untaken = [this] {
                for (const auto& candidate : slots_) {
                    if (!candidate->taken) return candidate;
                }
                return std::shared_ptr<Slot>();
            };
            workAvailable_.wait(lock, [&] { return stopping_ || untaken(); });
            if (stopping_) return;
            slot = untaken();
            slot->taken = true;
        }
        // Used without the lock: the taken flag keeps other workers away, and TakeOldest does not
        // move the piece out before it is done.
        Piece& piece = *slot->piece;
        piece.adler = static_cast<std::uint32_t>(adler32_z(adler32(0, nullptr, 0), piece.input.data(), piece.input.size()));
        // A failed piece is still marked done, or TakeOldest would wait forever. Its taker must
        // look at the error text.
        DeflateChunk(piece.dictionary.data(), piece.dictionary.size(), piece.input.data(), piece.input.size(),
                     piece.last, piece.output, piece.error);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot->done = true;
        }
        pieceDone_.notify_all();
    }
}
