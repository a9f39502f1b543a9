#pragma once
#include <cstdint>
#include <string>

// The archive's times, seconds since 1970-01-01 UTC, to and from YYYY-MM-DDTHH:MM:SSZ, computed
// from the calendar alone: neither the time zone nor the C runtime (whose timegm, strptime and
// gmtime_r Windows lacks) takes part.
std::string IsoTime(std::uint32_t seconds);
// True for "YYYY-MM-DDTHH:MM:SS", with or without a final "Z", within 1970..2106.
bool ParseIsoTime(const std::string& text, std::uint32_t& seconds);
