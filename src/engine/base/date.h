// Calendar dates as Julian Day Numbers, the representation of the table files (a T field stores
// the JDN and the milliseconds since midnight) and of date arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct CivilDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};

inline constexpr std::int64_t kMsPerDay = 86'400'000;

// Proleptic Gregorian calendar. The JDN of 2000-01-01 is 2451545.
std::int32_t julianDay(int year, int month, int day);
CivilDate civilFromJulian(std::int32_t jdn);
bool isValidDate(int year, int month, int day);
int daysInMonth(int year, int month);

// "yyyymmdd" as a D field stores it; blanks (or any unparsable text) mean the empty date, which
// is JDN 0. Answers nullopt only when the text is neither blank nor a valid date.
std::optional<std::int32_t> julianFromDtos(std::string_view text);
// 8 digits, or 8 blanks for the empty date (JDN 0).
std::string dtosFromJulian(std::int32_t jdn);

// Today's date and the local time now, as JDN and milliseconds since midnight.
std::int32_t todayJulian();
std::int64_t nowDateTimeMs();  // jdn * kMsPerDay + ms of day

}  // namespace engine
