#include "launcher/commit_queue.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "common/win_handles.h"
#include "container/archive.h"

namespace {
// Enough to keep the disk busy while the next file is written; a full queue makes the main thread
// wait for the oldest commit, so that no more descriptors stay open than this.
constexpr std::uint32_t kSlots = 8;

struct PendingCommit {
    int descriptor = -1;
    std::uint32_t time = 0;
    char path[MAX_PATH] = {};
};

// Module-wide, because the worker and the main thread's calls share it. One writer each: the main
// thread fills a slot and then counts it in `queued`; the worker finishes it and then counts it in
// `finished`. A slot is reused only once `finished` has passed it. The events are auto-reset and
// each has one waiter, which checks the counters before it waits, so that no signal is lost.
struct CommitQueueState {
    PendingCommit slots[kSlots];
    std::atomic<std::uint32_t> queued{0};
    std::atomic<std::uint32_t> finished{0};
    std::atomic<bool> stopping{false};
    UniqueHandle worker;
    UniqueHandle workQueued;  // the main thread to the worker: a slot was filled, or stop
    UniqueHandle commitDone;  // the worker to the main thread: a slot is free again
};

CommitQueueState state;

DWORD WINAPI CommitWorker(void*) {
    for (;;) {
        while (state.finished.load() != state.queued.load()) {
            const PendingCommit& next = state.slots[state.finished.load() % kSlots];
            FinishExtractedFile(next.descriptor, next.path, next.time);
            state.finished.fetch_add(1);
            SetEvent(state.commitDone.get());
        }
        if (state.stopping.load()) return 0;
        WaitForSingleObject(state.workQueued.get(), INFINITE);
    }
}

// Everything the worker needs, or nothing: a half-made worker is taken down again.
bool WorkerRunning() {
    if (state.worker) return true;
    state.stopping = false;
    *state.workQueued.receive() = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    *state.commitDone.receive() = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (state.workQueued && state.commitDone) {
        DWORD id = 0;  // Windows 95 fails CreateThread without somewhere to put the identifier
        *state.worker.receive() = CreateThread(nullptr, 0, CommitWorker, nullptr, 0, &id);
    }
    if (state.worker) return true;
    state.workQueued.reset();
    state.commitDone.reset();
    return false;
}

}  // namespace

void QueueCommit(int descriptor, const char* path, std::uint32_t time) {
    const std::size_t pathBytes = std::strlen(path) + 1;
    if (pathBytes > MAX_PATH || !WorkerRunning()) {
        FinishExtractedFile(descriptor, path, time);
        return;
    }
    while (state.queued.load() - state.finished.load() == kSlots) WaitForSingleObject(state.commitDone.get(), INFINITE);
    PendingCommit& slot = state.slots[state.queued.load() % kSlots];
    slot.descriptor = descriptor;
    slot.time = time;
    std::memcpy(slot.path, path, pathBytes);
    state.queued.fetch_add(1);
    SetEvent(state.workQueued.get());
}

void FinishPendingCommits() {
    if (!state.worker) return;
    while (state.finished.load() != state.queued.load()) WaitForSingleObject(state.commitDone.get(), INFINITE);
    state.stopping = true;
    SetEvent(state.workQueued.get());
    WaitForSingleObject(state.worker.get(), INFINITE);
    state.worker.reset();
    state.workQueued.reset();
    state.commitDone.reset();
}
