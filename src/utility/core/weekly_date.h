// SetWeeklyDate: the date of the weekly data, stored in SETUP from a date word yyyymmdd.
#pragma once

#include <QVariant>
#include <optional>

namespace errors {
class Routine;
}

namespace utility {

struct Workspace;

// The Julian day of TC_DATE_STRING cut as year (its first four characters), month (the fifth
// and sixth) and day (its last two), when the utilities' ValidateDate accepts the parts and the
// day exists in the calendar; nothing for any other word, or for NULL.
std::optional<int> weeklyDateOf(const QVariant& tcDateString);

// Closes every table; for a valid word, opens SETUP, sets weekdate of its first row and closes
// SETUP again. An invalid or missing word stores nothing and shows nothing.
void SetWeeklyDate(Workspace& ws, errors::Routine& r, const QVariant& tcDateString);

}  // namespace utility
