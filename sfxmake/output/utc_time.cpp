/*
 * Converts between a 32-bit count of seconds and ISO text with integer arithmetic. IsoTime splits
 * the count into days and the time within the day, and CivilFromDays finds the date; ParseIsoTime
 * checks the range of each field before DaysFromCivil turns them back into days.
 */
#include "output/utc_time.h"

#include <cstdio>

namespace {
constexpr std::int64_t kDaySeconds = 86400;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back: eras of 400
// years, each of 146097 days, counted from 0000-03-01 so that a leap day ends its year.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February belong to the year before, as years here start in March.
    year -= month <= 2;
    // Division cuts toward zero, so negative years are shifted first to round down: year -1 falls
    // in era -1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61, 92
    // and so on.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 days lie between 0000-03-01 and 1970-01-01, so that the latter gives 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before the division by 365, or the last day of a leap year would
    // count to the next one: day 1460 gives (1460 - 1) / 365 = 3, not 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(int year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}
}  // namespace

std::string IsoTime(std::uint32_t seconds) {
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(seconds / kDaySeconds, year, month, day);
    const unsigned inDay = seconds % kDaySeconds;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(year), month, day,
                  inDay / 3600, inDay / 60 % 60, inDay % 60);
    return text;
}

bool ParseIsoTime(const std::string& text, std::uint32_t& seconds) {
    int year = 0, used = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%n", &year, &month, &day, &hour, &minute, &second, &used) != 6) {
        return false;
    }
    const std::string rest = text.substr(static_cast<std::size_t>(used));
    if (!rest.empty() && rest != "Z") return false;
    // The month is checked before DaysInMonth uses it as an index. Second 60 is accepted for a
    // leap second and runs on: 23:59:60 gives the same value as 00:00:00 of the next day.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 60) {
        return false;
    }
    const std::int64_t value = DaysFromCivil(year, month, day) * kDaySeconds + hour * 3600 + minute * 60 + second;
    if (value < 0 || value > 0xFFFFFFFFll) return false;
    // Set only here, so a refused text leaves the caller's value as it was.
    seconds = static_cast<std::uint32_t>(value);
    return true;
}
