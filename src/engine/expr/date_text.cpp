/*
 * Turns typed dates and date-times into day numbers and milliseconds, and turns those back into
 * text as the settings ask. Both directions take the field order from orderOf, so a change there
 * moves parsing and display together. The parsers share parseDateFields, which reports where the
 * date stopped so that its caller can hand the rest to parseTime. Zero stands for the empty value:
 * parseDateText and parseDateTimeText return it on failure, and the formatters show it as blanks.
 */
#include "engine/expr/date_text.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "engine/base/date.h"

namespace engine::expr {
namespace {

struct Order {
    int year, month, day;  // positions 0..2 of the three fields
    char separator;
};

// For British the result {2, 1, 0} means that the year is the third field, the month the second
// and the day the first. A value outside the cases gets the same order as American and Mdy.
Order orderOf(DateFormat f) {
    switch (f) {
        case DateFormat::Ansi:
            return {0, 1, 2, '.'};
        case DateFormat::British:
            return {2, 1, 0, '/'};
        case DateFormat::German:
            return {2, 1, 0, '.'};
        case DateFormat::Italian:
            return {2, 1, 0, '-'};
        case DateFormat::Japan:
            return {0, 1, 2, '/'};
        case DateFormat::Usa:
            return {2, 0, 1, '-'};
        case DateFormat::American:
        case DateFormat::Mdy:
            break;
    }
    return {2, 0, 1, '/'};
}

// Empty text passes as well, which is how an empty literal becomes the empty date.
bool isBlankText(std::string_view t, std::string_view allowed) {
    for (char c : t) {
        if (c != ' ' && allowed.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Reads up to MAXDIGITS digits at T[i]; -1 when there is none.
int readNumber(std::string_view t, size_t& i, int maxDigits, int* digits = nullptr) {
    while (i < t.size() && t[i] == ' ') ++i;
    int value = 0, n = 0;
    // Stopping at maxDigits lets fields run together: in year-first order 19981031 splits into
    // 1998, 10 and 31.
    while (i < t.size() && n < maxDigits && t[i] >= '0' && t[i] <= '9') {
        value = value * 10 + (t[i] - '0');
        ++i;
        ++n;
    }
    // Leading zeros are counted, so expandYear can tell 0098 from 98.
    if (digits) *digits = n;
    return n == 0 ? -1 : value;
}

void skipSeparator(std::string_view t, size_t& i) {
    while (i < t.size() && t[i] == ' ') ++i;
    // The separator is optional and need not be the one that the date format prints: 10-31-98
    // reads like 10/31/98.
    if (i < t.size() && (t[i] == '/' || t[i] == '-' || t[i] == '.')) ++i;
}

int expandYear(int year, int digits, const Settings& s) {
    if (digits > 2) return year;
    int rollover = s.centuryRollover;
    // A negative setting asks for a window that moves with today's date: in 2024 the pivot is
    // (2024 + 50) % 100 = 74, so 74 becomes 1974 and 73 becomes 2073.
    if (rollover < 0) rollover = (civilFromJulian(todayJulian()).year + 50) % 100;
    return year >= rollover ? 1900 + year : 2000 + year;
}

// "hh[:mm[:ss]] [a|p|am|pm]" from T[i]; false when malformed.
bool parseTime(std::string_view t, size_t i, std::int64_t& ms) {
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size()) {
        ms = 0;
        return true;
    }
    int h = readNumber(t, i, 2);
    if (h < 0) return false;
    int m = 0, sec = 0;
    if (i < t.size() && t[i] == ':') {
        ++i;
        m = readNumber(t, i, 2);
        if (m < 0) return false;
        if (i < t.size() && t[i] == ':') {
            ++i;
            sec = readNumber(t, i, 2);
            if (sec < 0) return false;
        }
    }
    while (i < t.size() && t[i] == ' ') ++i;
    if (i < t.size()) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        if (c != 'a' && c != 'p') return false;
        ++i;
        if (i < t.size() && (t[i] == 'm' || t[i] == 'M')) ++i;
        while (i < t.size() && t[i] == ' ') ++i;
        // A suffix puts the hour on the 12-hour clock, so 13:00p fails, and nothing but blanks may
        // follow it.
        if (i != t.size() || h < 1 || h > 12) return false;
        // Twelve is the exception on both sides: 12a becomes 0 and 12p stays 12, while 1p becomes
        // 13.
        if (c == 'a' && h == 12) h = 0;
        if (c == 'p' && h != 12) h += 12;
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    ms = (static_cast<std::int64_t>(h) * 3600 + m * 60 + sec) * 1000;
    return true;
}

// Three numbers of a date; END is where the date part stopped.
bool parseDateFields(std::string_view t, const Order& order, const Settings& s, std::int32_t& jdn,
                     size_t& end) {
    size_t i = 0;
    std::array<int, 3> f{};
    std::array<int, 3> digits{};
    for (int k = 0; k < 3; ++k) {
        if (k > 0) skipSeparator(t, i);
        f[k] = readNumber(t, i, k == order.year ? 4 : 2, &digits[k]);
        if (f[k] < 0) return false;
    }
    end = i;
    // The century must be settled before the validity check, because February 29 depends on the
    // full year.
    const int year = expandYear(f[order.year], digits[order.year], s);
    const int month = f[order.month];
    const int day = f[order.day];
    if (!isValidDate(year, month, day)) return false;
    jdn = julianDay(year, month, day);
    return true;
}

void appendTwo(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::optional<DateTimeParts> parseDateLiteral(std::string_view text, const Settings& settings) {
    DateTimeParts parts;
    if (isBlankText(text, "/.-")) return parts;
    // Text without a colon would pass this test too, so the plain date check has to come first.
    if (isBlankText(text, "/.-:")) {
        parts.isDateTime = true;
        return parts;
    }
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '^') {
        std::string_view t = text.substr(i + 1);
        size_t end = 0;
        // The caret form is year, month, day whatever the date format setting says. The separator
        // given here plays no part in parsing.
        if (!parseDateFields(t, Order{0, 1, 2, '-'}, settings, parts.jdn, end)) {
            return std::nullopt;
        }
        size_t j = end;
        while (j < t.size() && (t[j] == ' ' || t[j] == ',' || t[j] == 'T')) ++j;
        // Trailing blanks were skipped above, so a date followed by blanks alone stays a plain
        // date.
        if (j < t.size()) {
            parts.isDateTime = true;
            if (!parseTime(t, j, parts.msOfDay)) return std::nullopt;
        }
        return parts;
    }
    size_t end = 0;
    if (!parseDateFields(text, orderOf(settings.dateFormat), settings, parts.jdn, end)) {
        return std::nullopt;
    }
    size_t j = end;
    while (j < text.size() && (text[j] == ' ' || text[j] == ',')) ++j;
    if (j < text.size()) {
        parts.isDateTime = true;
        if (!parseTime(text, j, parts.msOfDay)) return std::nullopt;
    }
    return parts;
}

// Text after the third number is ignored, so a date followed by a time still gives the date.
std::int32_t parseDateText(std::string_view text, const Settings& settings) {
    std::int32_t jdn = 0;
    size_t end = 0;
    if (!parseDateFields(text, orderOf(settings.dateFormat), settings, jdn, end)) return 0;
    return jdn;
}

// Unlike in parseDateText, the text after the date counts: a malformed time makes the whole result
// 0, while a missing one means midnight.
std::int64_t parseDateTimeText(std::string_view text, const Settings& settings) {
    std::int32_t jdn = 0;
    size_t end = 0;
    if (!parseDateFields(text, orderOf(settings.dateFormat), settings, jdn, end)) return 0;
    size_t j = end;
    while (j < text.size() && (text[j] == ' ' || text[j] == ',')) ++j;
    std::int64_t ms = 0;
    if (!parseTime(text, j, ms)) return 0;
    return static_cast<std::int64_t>(jdn) * kMsPerDay + ms;
}

// Replaces what out held, whereas formatTime appends. formatDateTime depends on that and must call
// this one first.
void formatDate(std::int32_t jdn, const Settings& settings, std::string& out) {
    const Order order = orderOf(settings.dateFormat);
    const int yearWidth = settings.century ? 4 : 2;
    out.clear();
    if (jdn <= 0) {
        for (int k = 0; k < 3; ++k) {
            if (k > 0) out.push_back(order.separator);
            out.append(k == order.year ? yearWidth : 2, ' ');
        }
        return;
    }
    const CivilDate c = civilFromJulian(jdn);
    for (int k = 0; k < 3; ++k) {
        if (k > 0) out.push_back(order.separator);
        if (k == order.year) {
            if (settings.century) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%04d", c.year % 10000);
                out.append(buf);
            } else {
                appendTwo(out, c.year % 100);
            }
        } else {
            appendTwo(out, k == order.month ? c.month : c.day);
        }
    }
}

void formatTime(std::int64_t msOfDay, const Settings& settings, bool empty, std::string& out) {
    if (empty) {
        out.append(settings.seconds ? "  :  :  " : "  :  ");
        // Three blanks keep the width that " AM" or " PM" would take.
        if (!settings.hours24) out.append("   ");
        return;
    }
    int h = static_cast<int>(msOfDay / 3'600'000);
    const int m = static_cast<int>(msOfDay / 60'000 % 60);
    const int s = static_cast<int>(msOfDay / 1000 % 60);
    bool pm = false;
    if (!settings.hours24) {
        pm = h >= 12;
        h %= 12;
        // Hours 0 and 12 both reduce to 0 here and are shown as 12, so 0 reads 12 AM and 13 reads
        // 1 PM.
        if (h == 0) h = 12;
    }
    appendTwo(out, h);
    out.push_back(':');
    appendTwo(out, m);
    if (settings.seconds) {
        out.push_back(':');
        appendTwo(out, s);
    }
    if (!settings.hours24) out.append(pm ? " PM" : " AM");
}

void formatDateTime(std::int64_t ms, const Settings& settings, std::string& out) {
    const bool empty = ms <= 0;
    formatDate(empty ? 0 : static_cast<std::int32_t>(ms / kMsPerDay), settings, out);
    out.push_back(' ');
    formatTime(empty ? 0 : ms % kMsPerDay, settings, empty, out);
}

std::string_view dayName(int dow) {
    static constexpr std::array<std::string_view, 7> kNames{
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return dow >= 1 && dow <= 7 ? kNames[dow - 1] : std::string_view{};
}

std::string_view monthName(int month) {
    static constexpr std::array<std::string_view, 12> kNames{
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    return month >= 1 && month <= 12 ? kNames[month - 1] : std::string_view{};
}

// Adding 1 puts Sunday at 0, and the second + 7 and % 7 bring a negative jdn into range. For jdn
// 7, a Monday, 8 % 7 + 1 gives 2.
int dayOfWeek(std::int32_t jdn) {
    // JDN 0 mod 7 == Monday; Sunday = 1.
    return static_cast<int>(((jdn + 1) % 7 + 7) % 7) + 1;
}

}  // namespace engine::expr
