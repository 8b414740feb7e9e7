// Dates and date-times as text: literals, CTOD/CTOT, DTOC/TTOC, day and month names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/expr/settings.h"

namespace engine::expr {

struct DateTimeParts {
    bool isDateTime = false;  // a time part was written (or the empty date-time form)
    std::int32_t jdn = 0;     // 0 = empty
    std::int64_t msOfDay = 0;
};

// The inside of a {...} literal: "^2024-02-29", "^2024-02-29 13:05:00", "^1998-02-16 1:00p",
// "", " / / ", " / / : : ", or a date in the SET DATE order. nullopt when it is not a date.
std::optional<DateTimeParts> parseDateLiteral(std::string_view text, const Settings& settings);

// CTOD/CTOT: the SET DATE order, two-digit years through the rollover; empty when impossible.
std::int32_t parseDateText(std::string_view text, const Settings& settings);
std::int64_t parseDateTimeText(std::string_view text, const Settings& settings);

// DTOC: SET DATE and CENTURY; the empty date shows blanks where the digits go.
void formatDate(std::int32_t jdn, const Settings& settings, std::string& out);
// TTOC(t): date, a blank, the time as SET HOURS and SET SECONDS say.
void formatDateTime(std::int64_t ms, const Settings& settings, std::string& out);
// TTOC(t, 2): the time part alone.
void formatTime(std::int64_t msOfDay, const Settings& settings, bool empty, std::string& out);

std::string_view dayName(int dow);      // 1 = Sunday
std::string_view monthName(int month);  // 1 = January

// DOW with Sunday = 1 for a JDN.
int dayOfWeek(std::int32_t jdn);

}  // namespace engine::expr
