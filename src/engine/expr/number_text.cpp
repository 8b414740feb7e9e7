/*
 * Converts between doubles and decimal text, in both directions. Formatting rounds half away from
 * zero first and then writes the digits from a scaled integer, falling back to snprintf where that
 * integer would not be exact. Text bound to a width gives up decimals first, then turns to
 * exponent form and finally to asterisks. Reading takes the leading number of a text and ignores
 * what follows it, and readers for common field shapes are picked from a table built at compile
 * time. The functions share only constant tables, so they can be called in any order.
 */
#include "engine/expr/number_text.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace engine::expr {
namespace {

// Powers from 0 to 18 are exact doubles, which the correctly rounded division in readNumber()
// relies on. Other exponents go through pow().
double powerOfTen(int n) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    if (n >= 0 && n <= 18) return kPowers[n];
    return std::pow(10.0, n);
}

// Writes R (already rounded to DECIMALS places) with DECIMALS places into BUF without printf,
// when its scaled value is an exact integer in double range. Answers the length, or -1.
int fastFixed(double r, int decimals, char* buf) {
    // The test below is negated so that NaN fails it too and takes the slow way.
    const double scaled = std::fabs(r) * powerOfTen(decimals);
    // Below 1e15 the double is close enough to k / 10^decimals that printf shows k too.
    if (!(scaled < 1.0e15)) return -1;
    auto k = static_cast<std::uint64_t>(std::llround(scaled));
    char digits[32];
    int count = 0;
    // A value whose digits are all zero gets no minus sign.
    const bool negative = r < 0 && k != 0;
    do {
        digits[count++] = static_cast<char>('0' + k % 10);
        k /= 10;
    } while (k != 0);
    while (count < decimals + 1) digits[count++] = '0';
    // The digits are stored last first and padded to one more than the decimals, so there is
    // always one before the point: 0.05 with 2 decimals has k = 5, stored as 5, 0, 0 and written
    // as 0.05.
    int n = 0;
    if (negative) buf[n++] = '-';
    for (int i = count - 1; i >= decimals; --i) buf[n++] = digits[i];
    if (decimals > 0) {
        buf[n++] = '.';
        for (int i = decimals - 1; i >= 0; --i) buf[n++] = digits[i];
    }
    return n;
}

// printf-free where possible: the digits of R with DECIMALS places.
int printFixed(double r, int decimals, char* buf, size_t size) {
    // The fast way neither checks the size nor ends the text with a zero byte, so the buffer needs
    // room for a sign, a point and the digits, and callers must use the returned length.
    const int n = fastFixed(r, decimals, buf);
    if (n >= 0) return n;
    return std::snprintf(buf, size, "%.*f", decimals, r);
}

// STR() in one pass for the usual case: VALUE rounded at DECIMALS places fits WIDTH. The digits
// are those the general way writes (round half away from zero, no "-0"); false when it does not
// apply.
bool fastStr(double value, int width, int decimals, std::string& out) {
    if (decimals > 15 || width > 64) return false;
    const double y = value * powerOfTen(decimals);
    // Far enough below 1e15 that the digits of the rounded value are exact (see fastFixed).
    if (!(std::fabs(y) < 9.0e14)) return false;
    // The same nudge as in roundHalfAway(), so both ways round alike. A result of -0 is not below
    // zero and therefore gets no sign.
    const double rounded = std::round(y + std::copysign(std::fabs(y) * 4 * DBL_EPSILON, y));
    const bool negative = rounded < 0;
    auto k = static_cast<std::uint64_t>(std::fabs(rounded));
    // The digits from the last, two at a time.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[24];
    char* d = digits + sizeof digits;
    // For k = 1234 this writes 34 and leaves 12 for the step after the loop.
    while (k >= 100) {
        const auto pair = static_cast<size_t>(k % 100) * 2;
        k /= 100;
        *--d = kPairs[pair + 1];
        *--d = kPairs[pair];
    }
    if (k >= 10) {
        *--d = kPairs[k * 2 + 1];
        *--d = kPairs[k * 2];
    } else {
        *--d = static_cast<char>('0' + k);
    }
    int count = static_cast<int>(digits + sizeof digits - d);
    while (count < decimals + 1) {
        *--d = '0';
        ++count;
    }
    const int n = (negative ? 1 : 0) + count + (decimals > 0 ? 1 : 0);
    // The output is still untouched here, so formatStr() can go on to try fewer decimals.
    if (n > width) return false;
    out.resize(static_cast<size_t>(width));
    char* const begin = out.data();
    char* w = begin + width;
    const char* last = digits + sizeof digits;
    // Filled from the right: decimals, point, whole digits, sign, then blanks. 12.5 with width 6
    // and 2 decimals comes from the digits 1250 and gives one blank and 12.50.
    for (int i = 0; i < decimals; ++i) *--w = *--last;
    if (decimals > 0) *--w = '.';
    while (last > d) *--w = *--last;
    if (negative) *--w = '-';
    while (w > begin) *--w = ' ';
    return true;
}

void assignStars(int width, std::string& out) {
    out.assign(static_cast<size_t>(width < 0 ? 0 : width), '*');
}

}  // namespace

namespace {

// One row of the table: the readers for width N, one for each number of decimals in P.
template <unsigned N, unsigned... P>
constexpr std::array<FieldNumberReader, sizeof...(P)> readersOfWidth(
    std::integer_sequence<unsigned, P...>) {
    return {&detail::fixedFieldNumber<N, P>...};
}

template <unsigned... W>
constexpr std::array<std::array<FieldNumberReader, 8>, sizeof...(W)> fieldReaders(
    std::integer_sequence<unsigned, W...>) {
    return {readersOfWidth<W + 8>(std::make_integer_sequence<unsigned, 8>())...};
}

// By width - 8, then decimals.
constexpr auto kFieldReaders = fieldReaders(std::make_integer_sequence<unsigned, 9>());

double generalFieldNumber(const char* text, size_t n, int decimals) {
    return readFieldNumber(text, n, decimals);
}

}  // namespace

// The result is never null. Widths 8 to 16 with 0 to 7 decimals have a reader of their own, so
// width 10 with 2 decimals is entry [2][2]; other shapes get the general one.
FieldNumberReader fieldNumberReader(unsigned width, unsigned decimals) {
    if (width < 8 || width > 16 || decimals > 7) return &generalFieldNumber;
    return kFieldReaders[width - 8][decimals];
}

double roundHalfAway(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    if (decimals > 18) decimals = 18;
    if (decimals < -18) decimals = -18;
    // Doubles this large have no fractional part, so there is nothing to round, and scaling could
    // only disturb the value.
    if (std::fabs(value) >= 1e16 && decimals >= 0) return value;
    if (decimals >= 0) {
        const double p = powerOfTen(decimals);
        const double y = value * p;
        // The nudge makes up for decimals that have no exact double: 1.005 * 100 comes out just
        // below 100.5 and would round to 100, but a few units in the last place more bring it to
        // 101. It goes away from zero for either sign.
        const double nudged = y + std::copysign(std::fabs(y) * 4 * DBL_EPSILON, y);
        return std::round(nudged) / p;
    }
    // Negative decimals round to tens, hundreds and so on: 1250 at -2 becomes 12.5, then 13, then
    // 1300. Dividing by the positive power avoids an inexact factor such as 0.01.
    const double p = powerOfTen(-decimals);
    const double y = value / p;
    const double nudged = y + std::copysign(std::fabs(y) * 4 * DBL_EPSILON, y);
    return std::round(nudged) * p;
}

void formatFixed(double value, int decimals, std::string& out) {
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    if (!std::isfinite(value)) {
        out.assign(std::isnan(value) ? "NaN" : "***");
        return;
    }
    double r = roundHalfAway(value, decimals);
    if (r == 0) r = 0;  // no "-0"
    // The largest double has 309 whole digits; with sign, point and 18 decimals it still fits.
    char buf[400];
    const int n = printFixed(r, decimals, buf, sizeof buf);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) {
        out.assign("***");
        return;
    }
    out.assign(buf, static_cast<size_t>(n));
}

void formatStr(double value, int width, int decimals, bool integerTyped, std::string& out) {
    if (width <= 0) {
        out.clear();
        return;
    }
    if (!std::isfinite(value)) {
        assignStars(width, out);
        return;
    }
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    if (decimals > width) decimals = width;
    if (fastStr(value, width, decimals, out)) return;
    char buf[400];
    for (int d = decimals; d >= 0; --d) {
        // Each try rounds the original value, not the previous result. 1.449 in width 3 with 2
        // decimals is too long as 1.45 and becomes 1.4; rounding 1.45 again would give 1.5.
        double r = roundHalfAway(value, d);
        if (r == 0) r = 0;
        if (std::fabs(r) >= 1e300) break;
        const int n = printFixed(r, d, buf, sizeof buf);
        if (n > 0 && n <= width) {
            out.assign(static_cast<size_t>(width - n), ' ');
            out.append(buf, static_cast<size_t>(n));
            return;
        }
        // Fewer decimals only help while there are decimals and a point to drop.
        if (n > 0 && d > 0 && n - d - 1 > width) d = 1;
    }
    if (integerTyped) {
        assignStars(width, out);
        return;
    }
    // Exponent form: d.dddE+xx, as many mantissa decimals as the width leaves.
    const bool negative = value < 0;
    double mag = std::fabs(value);
    // Zero never gets here, since a single 0 fits any positive width, so the logarithm is finite.
    int exponent = static_cast<int>(std::floor(std::log10(mag)));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int expDigits = std::abs(exponent) >= 100 ? 3 : 2;
        // Room left for the mantissa after the sign, the E, the exponent's sign and its digits.
        // 1234567890 in width 8 leaves 4, so 2 decimals, and gives 1.23E+09. With room for only 1
        // or 2 the mantissa is a single digit.
        const int room = width - (negative ? 1 : 0) - (2 + expDigits);
        if (room < 1) break;
        const int mantDecimals = room >= 3 ? room - 2 : 0;
        double mantissa = roundHalfAway(mag / std::pow(10.0, exponent), mantDecimals);
        // Rounding can carry into a second digit: 9999999 in width 6 has mantissa 9.999999, which
        // rounds to 10, so the second attempt uses exponent 7 and writes 1E+07.
        if (mantissa >= 10.0) {
            ++exponent;
            continue;
        }
        const int n =
            std::snprintf(buf, sizeof buf, "%s%.*fE%c%0*d", negative ? "-" : "", mantDecimals,
                          mantissa, exponent < 0 ? '-' : '+', expDigits, std::abs(exponent));
        if (n > 0 && n <= width) {
            out.assign(static_cast<size_t>(width - n), ' ');
            out.append(buf, static_cast<size_t>(n));
            return;
        }
        break;
    }
    assignStars(width, out);
}

// Accepts blanks, a sign, a $ and then the number, in that order. 12abc reads as 12, and text
// without digits there reads as 0; $-5 is such a text, though it still reports currency.
double readNumber(std::string_view text, bool* currency) {
    if (currency) *currency = false;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && text[i] == '$') {
        if (currency) *currency = true;
        ++i;
    }
    const size_t start = i;
    // The digits as one integer on the way (it only counts up to 15 digits).
    std::uint64_t mantissa = 0;
    size_t digits = 0;
    int fraction = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // With very many digits this wraps around, which does no harm because the value is used
        // only up to 15 digits. Leading zeros count as digits too.
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i;
            ++digits;
            ++fraction;
        }
    }
    if (digits == 0) return 0;
    const size_t mantissaEnd = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        // The exponent is taken only if a digit follows it, so 2e and 2e+ both read as 2.
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            i = j;
        }
    }
    // Plain decimals (what N fields hold) need no general conversion: an exact integer divided
    // by an exact power of ten is correctly rounded.
    if (digits <= 15 && i == mantissaEnd) {
        const double value = static_cast<double>(mantissa) / powerOfTen(fraction);
        return negative ? -value : value;
    }
    double value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + i;
    // Works on the view's bounds, needs no zero byte at the end and ignores the locale. The sign
    // and the $ were skipped before, as it accepts neither a plus nor a currency sign.
    const auto res = std::from_chars(first, last, value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range)
        value = HUGE_VAL;
    else if (res.ec != std::errc())
        value = 0;
    return negative ? -value : value;
}

}  // namespace engine::expr
