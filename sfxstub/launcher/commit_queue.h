#pragma once
#include <cstdint>

// A written file's commit, close and time (FinishExtractedFile) done by a worker thread while the
// main thread writes the next file. Only the descriptor and the file's name cross; the data is
// already in the system's hands. Main thread only.
//
// Takes the descriptor over. The file is finished here and now instead when the worker cannot be
// started or the path is longer than a path can be.
void QueueCommit(int descriptor, const char* path, std::uint32_t time);

// Returns once every queued file is committed, closed and timed, and ends the worker. Called first
// wherever the outside world may look into the work directory: before a process is created, before
// the installed product's hand-off, before the work directory is emptied, before a restart.
void FinishPendingCommits();
