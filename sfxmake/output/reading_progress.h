#pragma once
#include <string>

#include "common/byte_stream.h"
#include "output/terminal_progress.h"

// What the launcher's own reader reads through `stream`, counted for the progress line: the file
// once for its signature, then what is inflated or copied out of it. One at a time: the stream's
// hook is a plain function, so the count goes through one slot for the whole program.
class ReadingProgress {
public:
    ReadingProgress(const char* what, const std::string& path, FileStream& stream, ProgressStyle style);
    ~ReadingProgress();
    ReadingProgress(const ReadingProgress&) = delete;
    ReadingProgress& operator=(const ReadingProgress&) = delete;
    TerminalProgress* operator->() { return &progress_; }
    TerminalProgress& operator*() { return progress_; }

private:
    FileStream& stream_;
    TerminalProgress progress_;
};
