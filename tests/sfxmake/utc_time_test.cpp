// The archive's times from and to the calendar, without the C runtime's time zone: dates around
// leap days and centuries, both ends of the u32 range, and what is not a time.
#include <gtest/gtest.h>

#include <string>

#include "output/utc_time.h"

// Each row is checked both ways, so its text must be exactly what IsoTime writes, Z included. The
// two rows for 2000 lie 86400 seconds apart, one day, which holds only if February 29 is that
// month's last day.
TEST(UtcTime, ReadsAndWritesTheCalendar) {
    const struct {
        std::string text;
        std::uint32_t seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2001-09-09T01:46:40Z", 1000000000},
        {"2020-02-29T23:59:59Z", 1583020799},
        {"2020-09-13T12:26:40Z", 1600000000},
        {"2023-11-14T22:13:20Z", 1700000000},
        {"2000-02-29T00:00:00Z", 951782400},
        {"2000-03-01T00:00:00Z", 951868800},
        {"2100-03-01T00:00:00Z", 4107542400u},
        {"2106-02-07T06:28:15Z", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint32_t seconds = 0;
        EXPECT_TRUE(ParseIsoTime(c.text, seconds));
        EXPECT_EQ(seconds, c.seconds);
        // The Z may be missing on input, though IsoTime must still write it.
        EXPECT_TRUE(ParseIsoTime(c.text.substr(0, c.text.size() - 1), seconds)) << "without the Z";
        EXPECT_EQ(IsoTime(c.seconds), c.text);
    }
}

// The last second before 1970 and the first past 0xFFFFFFFF would wrap in a u32 to 0xFFFFFFFF and
// 0, so both must be refused.
TEST(UtcTime, RefusesWhatIsNoTimeOrOutOfRange) {
    for (const std::string text : {"yesterday", "2023-11-14", "2023-11-14T22:13:20+01:00", "2023-13-01T00:00:00Z",
                                   "2023-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2023-01-01T24:00:00Z",
                                   "2023-01-01T12:60:00Z", "2023-01-01T12:00:61Z", "2023-04-31T00:00:00Z",
                                   "2023-00-01T00:00:00Z", "2023-01-00T00:00:00Z",
                                   "1969-12-31T23:59:59Z", "2106-02-07T06:28:16Z", "2023-11-14T22:13:20Zs"}) {
        // A refusal must leave the caller's value alone; 7 differs from both wrapped results, so
        // storing either would show.
        std::uint32_t seconds = 7;
        EXPECT_FALSE(ParseIsoTime(text, seconds)) << text;
        EXPECT_EQ(seconds, 7u) << text;
    }
}
