// Date texts of the `utilities` class: formatting a date by a pattern of braced tokens, and
// checking a date given as year, month and day texts.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace utility::objects {

// Copies PATTERN and replaces each braced token, left to right: d dd ddd dddd (day, weekday
// name), M MM MMM MMMM (month), yy yyyy, h hh (12-hour clock), H HH, m mm, s ss, t tt (a/am,
// p/pm). Names are the current locale's. A token not in that list is replaced by nothing; an
// opening brace without a closing one after it cuts the text there; a closing brace that stands
// before the next opening brace is kept as text. "{MMMM} {d}, {yyyy}" gives "March 5, 2001".
QString DateFormat(const QDateTime& tdDate, const QString& tcFormatString);
// A plain date: the time tokens (h hh H HH m mm s ss t tt) need a time and give nothing.
QString DateFormat(const QDate& tdDate, const QString& tcFormatString);

// True for a valid calendar date: the year text starts with one of "012" and three digits, the
// month text with "0" or "1" and a digit, the day text with one of "0123" and a digit (later
// characters are not examined; shorter texts fail); the values are year 100..9999, month 1..12,
// and a day within the month, where every year divisible by 4 is a leap year (1900 included).
bool ValidateDate(const QString& tcYear, const QString& tcMonth, const QString& tcDay);

}  // namespace utility::objects
