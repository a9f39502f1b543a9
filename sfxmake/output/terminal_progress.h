#pragma once
#include <chrono>
#include <cstdint>
#include <string>

// How far a long command has come, on stderr: a bar redrawn in place where stderr is a terminal,
// one line at the end where it is a pipe or a log, nothing when asked to be quiet.
enum class ProgressStyle { Quiet, Line, Bar };
ProgressStyle ChooseProgressStyle(bool quiet);
// "m:ss", to the nearest second, as the bar shows times.
std::string FormatDuration(double seconds);

// Work that ends sooner gets no line at the end: nobody waited for it, so a bar would not have been
// worth drawing, and the line would only crowd the command's own output.
constexpr std::chrono::milliseconds kLineAfter{1000};

class TerminalProgress {
public:
    TerminalProgress(std::string what, std::uint64_t total, ProgressStyle style,
                     std::chrono::milliseconds lineAfter = kLineAfter);
    // A bar left unfinished by a failure still gets its line break, so the message starts a line.
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void Advance(std::uint64_t bytes);
    // For work whose whole amount shows only on the way.
    void AddToTotal(std::uint64_t bytes) { total_ += bytes; }
    // The last redraw and its line break, or the one line; only after success. Either follows
    // what the command printed on stdout so far.
    void Finish();

private:
    void Draw(bool last);
    double Seconds() const;

    const std::string what_;
    std::uint64_t total_;
    const ProgressStyle style_;
    const std::chrono::milliseconds lineAfter_;
    std::uint64_t done_ = 0;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_{};
    bool drewAny_ = false;
    bool finished_ = false;
};
