#include "engine/base/date.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace engine {

namespace {
bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

// Fliegel and Van Flandern's integer algorithm for the Gregorian calendar.
std::int32_t julianDay(int year, int month, int day) {
    const std::int64_t a = (14 - month) / 12;
    const std::int64_t y = year + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    return static_cast<std::int32_t>(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 -
                                     32045);
}

CivilDate civilFromJulian(std::int32_t jdn) {
    const std::int64_t a = static_cast<std::int64_t>(jdn) + 32044;
    const std::int64_t b = (4 * a + 3) / 146097;
    const std::int64_t c = a - 146097 * b / 4;
    const std::int64_t d = (4 * c + 3) / 1461;
    const std::int64_t e = c - 1461 * d / 4;
    const std::int64_t m = (5 * e + 2) / 153;
    CivilDate out;
    out.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    out.month = static_cast<int>(m + 3 - 12 * (m / 10));
    out.year = static_cast<int>(100 * b + d - 4800 + m / 10);
    return out;
}

std::optional<std::int32_t> julianFromDtos(std::string_view text) {
    bool blank = true;
    for (char ch : text) {
        if (ch != ' ' && ch != '\0') blank = false;
    }
    if (blank) return 0;
    if (text.size() != 8) return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < widths[i]; ++k, ++pos) {
            const char ch = text[pos];
            if (ch < '0' || ch > '9') return std::nullopt;
            parts[i] = parts[i] * 10 + (ch - '0');
        }
    }
    if (!isValidDate(parts[0], parts[1], parts[2])) return std::nullopt;
    return julianDay(parts[0], parts[1], parts[2]);
}

std::string dtosFromJulian(std::int32_t jdn) {
    if (jdn <= 0) return std::string(8, ' ');
    const CivilDate c = civilFromJulian(jdn);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year, c.month, c.day);
    return buf;
}

std::int32_t todayJulian() { return static_cast<std::int32_t>(nowDateTimeMs() / kMsPerDay); }

std::int64_t nowDateTimeMs() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const std::int32_t jdn = julianDay(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return jdn * kMsPerDay +
           ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * std::int64_t{1000} + ms;
}

}  // namespace engine
