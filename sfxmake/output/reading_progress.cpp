/*
 * Ties a progress line to a stream for as long as the object lives: the constructor takes the
 * file's size as the total and sets the stream's hook, which passes each count on to Advance.
 */
#include "output/reading_progress.h"

#include "platform/file_calls.h"

namespace {
TerminalProgress* g_reading = nullptr;

void CountRead(std::uint32_t bytes) {
    if (g_reading) g_reading->Advance(bytes);
}

std::uint64_t FileBytes(const std::string& path) {
    FileFacts facts;
    return StatPath(path, facts) ? facts.size : 0;
}
}  // namespace

ReadingProgress::ReadingProgress(const char* what, const std::string& path, FileStream& stream, ProgressStyle style)
    : stream_(stream), progress_(what, FileBytes(path), style) {
    g_reading = &progress_;
    stream_.readProgress = CountRead;
}

ReadingProgress::~ReadingProgress() {
    stream_.readProgress = nullptr;
    g_reading = nullptr;
}
