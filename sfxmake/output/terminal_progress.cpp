/*
 * Counts bytes done against a total and reports on stderr in the chosen style. Advance adds to the
 * count and, for a bar, redraws at most once per interval; Finish makes the last redraw or prints
 * the single line. Rates and times come from a steady clock started at construction, so setting
 * the system clock does not disturb them.
 */
#include "output/terminal_progress.h"

#include <cstdio>

#include "platform/standard_streams.h"

namespace {
constexpr double kMiB = 1024.0 * 1024.0;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

// Where stdout and stderr go to one file or pipe, stdout's buffer would reach it after a line of
// progress printed later, and the line would land inside the command's own output.
void FlushOutputFirst() { std::fflush(stdout); }
}  // namespace

std::string FormatDuration(double seconds) {
    // Adding a half before the cut rounds to the nearest second: 59.6 becomes 60 and prints 1:00.
    // Minutes do not roll over into hours, so 3700 seconds print 61:40.
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

ProgressStyle ChooseProgressStyle(bool quiet) {
    if (quiet) return ProgressStyle::Quiet;
    return StderrIsTerminal() ? ProgressStyle::Bar : ProgressStyle::Line;
}

TerminalProgress::TerminalProgress(std::string what, std::uint64_t total, ProgressStyle style,
                                   std::chrono::milliseconds lineAfter)
    : what_(std::move(what)), total_(total), style_(style), lineAfter_(lineAfter) {}

TerminalProgress::~TerminalProgress() {
    if (drewAny_ && !finished_) std::fputc('\n', stderr);
}

double TerminalProgress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TerminalProgress::Advance(std::uint64_t bytes) {
    done_ += bytes;
    if (style_ != ProgressStyle::Bar) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once, as drawn_ means nothing before it. The count was raised above,
    // so a skipped redraw loses no bytes.
    if (drewAny_ && now - drawn_ < kRedrawInterval) return;
    drawn_ = now;
    Draw(false);
}

void TerminalProgress::Finish() {
    finished_ = true;
    const double seconds = Seconds();
    const double rate = seconds > 0 ? done_ / kMiB / seconds : 0;
    if (style_ == ProgressStyle::Bar) {
        Draw(true);
        std::fputc('\n', stderr);
    } else if (style_ == ProgressStyle::Line && seconds >= std::chrono::duration<double>(lineAfter_).count()) {
        FlushOutputFirst();
        std::fprintf(stderr, "sfxmake: %s %.1f MiB in %.1f s (%.1f MiB/s)\n", what_.c_str(), done_ / kMiB, seconds,
                     rate);
    }
}

void TerminalProgress::Draw(bool last) {
    constexpr int kWidth = 24;
    // A total that is zero or already passed shows as full, and the division never meets a zero.
    const double fraction = total_ > done_ ? static_cast<double>(done_) / static_cast<double>(total_) : 1.0;
    // With 10 of 40 MiB done, 0.25 * 24 + 0.5 is 6.5, cut to 6 marks.
    const int filled = static_cast<int>(fraction * kWidth + 0.5);
    const double seconds = Seconds();
    const double rate = seconds > 0 ? done_ / kMiB / seconds : 0;
    std::string bar(static_cast<std::size_t>(filled > kWidth ? kWidth : filled), '#');
    bar.resize(kWidth, '.');
    std::string when;
    if (last) {
        when = "in " + FormatDuration(seconds);
    } else if (rate > 0 && done_ < total_) {
        // The rest at the average rate since the start: 30 MiB at 5 MiB/s shows 0:06 left.
        when = FormatDuration((total_ - done_) / kMiB / rate) + " left";
    }
    // The trailing blanks wipe what a longer line before left behind.
    const std::uint64_t total = total_ > done_ ? total_ : done_;
    FlushOutputFirst();
    std::fprintf(stderr, "\r%s [%s] %.1f/%.1f MiB %3d%% %.1f MiB/s %s    ", what_.c_str(), bar.c_str(), done_ / kMiB,
                 total / kMiB, static_cast<int>(fraction * 100), rate, when.c_str());
    std::fflush(stderr);
    drewAny_ = true;
}
