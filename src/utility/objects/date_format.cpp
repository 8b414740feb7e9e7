/*
 * Turns dates into text by filling {token} placeholders in a pattern, and checks dates given as
 * separate year, month and day texts. Both DateFormat overloads go through format, which walks the
 * pattern once and asks substitute for each token; the date-only overload passes no time, so time
 * tokens come out empty. ValidateDate first checks the leading characters of each text, then
 * converts the texts to numbers and compares them with the calendar limits. The functions keep no
 * state between calls.
 */
#include "utility/objects/date_format.h"

#include <QLocale>
#include <cmath>
#include <optional>

namespace utility::objects {
namespace {

// Pads with a zero to at least two characters: 5 gives 05, 12 stays 12.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The substitution of TOKEN, or an empty text for a token outside the table.
QString substitute(const QString& token, const QDate& date, const std::optional<QTime>& time) {
    const QLocale locale;
    if (token == u"d") return QString::number(date.day());
    if (token == u"dd") return twoDigits(date.day());
    // Takes the first three letters of the full name, which may differ from the locale's own short
    // form.
    if (token == u"ddd") return locale.dayName(date.dayOfWeek(), QLocale::LongFormat).left(3);
    if (token == u"dddd") return locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
    if (token == u"M") return QString::number(date.month());
    if (token == u"MM") return twoDigits(date.month());
    if (token == u"MMM") return locale.monthName(date.month(), QLocale::LongFormat).left(3);
    if (token == u"MMMM") return locale.monthName(date.month(), QLocale::LongFormat);
    // The remainder keeps the last two digits, so 2005 gives 05; abs keeps a minus sign out of the
    // result.
    if (token == u"yy") return twoDigits(std::abs(date.year()) % 100);
    if (token == u"yyyy") return QString::number(date.year());
    if (!time) return {};
    const int hour = time->hour();
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    if (token == u"h") return QString::number(hour12);
    if (token == u"hh") return twoDigits(hour12);
    if (token == u"H") return QString::number(hour);
    if (token == u"HH") return twoDigits(hour);
    if (token == u"m") return QString::number(time->minute());
    if (token == u"mm") return twoDigits(time->minute());
    if (token == u"s") return QString::number(time->second());
    if (token == u"ss") return twoDigits(time->second());
    if (token == u"t") return hour < 12 ? QStringLiteral("a") : QStringLiteral("p");
    if (token == u"tt") return hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
    return {};
}

QString format(const QDate& date, const std::optional<QTime>& time, const QString& pattern) {
    if (!date.isValid()) return {};
    QString result = pattern;
    qsizetype from = 0;  // substitutions are never searched again
    for (;;) {
        const qsizetype open = result.indexOf(QLatin1Char('{'), from);
        if (open < 0) return result;
        const qsizetype close = result.indexOf(QLatin1Char('}'), open + 1);
        // An opening brace without a closing one drops the rest of the pattern: "Day {d" gives
        // "Day ".
        if (close < 0) {
            result.truncate(open);
            return result;
        }
        const QString text = substitute(result.mid(open + 1, close - open - 1), date, time);
        // The braces go with the token, so an unknown one such as {x} vanishes. For 5 March,
        // "{dd}/{MM}" becomes "05/{MM}", the search goes on at 2, and the result is "05/03".
        result.replace(open, close - open + 1, text);
        from = open + text.size();
    }
}

// The platform's numeric value of a text: leading blanks, a sign, digits and a fraction.
double numericValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    qsizetype end = i;
    if (end < text.size() && (text[end] == u'+' || text[end] == u'-')) ++end;
    while (end < text.size() && text[end].isDigit()) ++end;
    if (end < text.size() && text[end] == u'.') {
        ++end;
        while (end < text.size() && text[end].isDigit()) ++end;
    }
    bool ok = false;
    const double v = text.mid(i, end - i).toDouble(&ok);
    // A text without a leading number counts as 0, and anything after the number is ignored:
    // "12abc" gives 12.
    return ok ? v : 0.0;
}

bool startsWith(const QString& text, const char* first, int digitsAfter) {
    // The length check must come first, because the loop below reads digitsAfter characters past
    // the first.
    if (text.size() < 1 + digitsAfter) return false;
    if (!QString::fromLatin1(first).contains(text[0])) return false;
    for (int i = 1; i <= digitsAfter; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace

QString DateFormat(const QDateTime& tdDate, const QString& tcFormatString) {
    return format(tdDate.date(), tdDate.time(), tcFormatString);
}

QString DateFormat(const QDate& tdDate, const QString& tcFormatString) {
    return format(tdDate, std::nullopt, tcFormatString);
}

bool ValidateDate(const QString& tcYear, const QString& tcMonth, const QString& tcDay) {
    // Month and day need two digits, so "5" is refused where "05" passes.
    if (!startsWith(tcYear, "012", 3) || !startsWith(tcMonth, "01", 1) ||
        !startsWith(tcDay, "0123", 1)) {
        return false;
    }
    const double year = numericValue(tcYear);
    const double month = numericValue(tcMonth);
    const double day = numericValue(tcDay);
    // Catches what the leading characters let through, such as year 0099, month 19 or day 00.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    double last = 31;
    const int m = static_cast<int>(month);
    if (m == 4 || m == 6 || m == 9 || m == 11) {
        last = 30;
    } else if (m == 2) {
        last = std::fmod(year, 4.0) == 0 ? 29 : 28;
    }
    // For 31 April last is 30, so the result is false.
    return day <= last;
}

}  // namespace utility::objects
