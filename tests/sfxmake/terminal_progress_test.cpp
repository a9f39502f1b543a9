// What the progress display prints: times, amounts and the share done, as a reader of the line sees
// them. Only the first frame of a bar is drawn at a known moment, so only it is checked.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "fixtures.h"
#include "output/terminal_progress.h"

namespace {
using namespace sfxtest;

class TerminalProgressTest : public ScratchTest {};

TEST(FormatDurationTest, MinutesAndTwoDigitSecondsToTheNearestSecond) {
    const struct {
        double seconds;
        const char* shown;
    } table[] = {{0, "0:00"}, {0.49, "0:00"}, {0.5, "0:01"}, {5, "0:05"}, {59.4, "0:59"},
                 {59.5, "1:00"}, {61, "1:01"}, {3599.6, "60:00"}, {7325, "122:05"}};
    for (const auto& row : table) EXPECT_EQ(FormatDuration(row.seconds), row.shown) << row.seconds;
}

// Work of no time at all counts as long enough for the line.
constexpr std::chrono::milliseconds kAlways{0};

// The line at the end says how much was done, which is what a command that learns its total on the
// way (verify, extract) reaches, not what it first expected.
TEST_F(TerminalProgressTest, TheLineSaysWhatWasDone) {
    CapturedStderr captured(Path("stderr.txt"));
    {
        TerminalProgress progress("extract", 10u << 20, ProgressStyle::Line, kAlways);
        progress.Advance(3u << 20);
        progress.Advance(1u << 19);
        progress.Finish();
    }
    const std::string text = captured.Text();
    EXPECT_EQ(text.rfind("sfxmake: extract 3.5 MiB in ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// The first frame is drawn at the first advance; a total passed on the way shows as full, never
// past it.
TEST_F(TerminalProgressTest, TheFirstFrameShowsTheShareDoneAndNeverMoreThanAll) {
    const struct {
        std::uint64_t total;
        std::uint64_t done;
        const char* bar;
        const char* amounts;
    } table[] = {
        {4u << 20, 1u << 20, "[######..................]", "1.0/4.0 MiB  25%"},
        {4u << 20, 4u << 20, "[########################]", "4.0/4.0 MiB 100%"},
        {1u << 20, 3u << 20, "[########################]", "3.0/3.0 MiB 100%"},
    };
    for (const auto& row : table) {
        CapturedStderr captured(Path("stderr.txt"));
        {
            TerminalProgress progress("build", row.total, ProgressStyle::Bar);
            progress.Advance(row.done);
        }
        const std::string text = captured.Text();
        EXPECT_EQ(text.rfind(std::string("\rbuild ") + row.bar + " " + row.amounts + " ", 0), 0u) << text;
        EXPECT_EQ(text.back(), '\n') << "a bar left unfinished still ends its line";
    }
}

// Quiet prints nothing; a line that a failure cut short prints nothing either, so the failure's
// message is the one line on stderr; nor does work that ended within kLineAfter, here at once.
TEST_F(TerminalProgressTest, QuietFailedAndQuickLinesPrintNothing) {
    for (const ProgressStyle style : {ProgressStyle::Quiet, ProgressStyle::Line}) {
        for (const bool finished : {false, true}) {
            CapturedStderr captured(Path("stderr.txt"));
            {
                TerminalProgress progress("build", 1u << 20, style);
                progress.Advance(1u << 20);
                if (finished) progress.Finish();
            }
            EXPECT_EQ(captured.Text(), "") << static_cast<int>(style) << finished;
        }
    }
}

// Where stdout and stderr go to one file, what the command printed before the progress stays before
// it, though stdout's buffer held it back: the line and the bar never land inside it.
TEST_F(TerminalProgressTest, TheProgressFollowsWhatStdoutHeld) {
    for (const ProgressStyle style : {ProgressStyle::Line, ProgressStyle::Bar}) {
        CapturedStderr captured(Path("both.txt"), true);
        std::printf("archive     none");
        {
            TerminalProgress progress("verify", 1u << 20, style, kAlways);
            progress.Advance(1u << 20);
            progress.Finish();
        }
        std::printf(": a stub\n");
        const std::string text = captured.Text();
        EXPECT_EQ(text.rfind(style == ProgressStyle::Line ? "archive     nonesfxmake: verify 1.0 MiB in "
                                                          : "archive     none\rverify [",
                             0),
                  0u)
            << text;
        EXPECT_EQ(text.substr(text.size() - 9), ": a stub\n") << text;
        // The line or the finished bar ends with one line break, and no blank line follows.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
}

// Where stderr is a file or a pipe, the one line; a bar only on a terminal.
TEST_F(TerminalProgressTest, ALineWhereStderrIsNoTerminal) {
    CapturedStderr captured(Path("stderr.txt"));
    EXPECT_EQ(ChooseProgressStyle(false), ProgressStyle::Line);
    EXPECT_EQ(ChooseProgressStyle(true), ProgressStyle::Quiet);
}
}  // namespace
