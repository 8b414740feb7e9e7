// Numbers as text: STR(), VAL(), the display form, and the platform's rounding.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace engine::expr {

// Rounds half away from zero at DECIMALS places (negative: left of the point), absorbing the
// binary representation error of values such as 1.005.
double roundHalfAway(double value, int decimals);

// STR(VALUE, WIDTH, DECIMALS): right-aligned in WIDTH; decimals dropped until the number fits;
// then exponent form when WIDTH allows it (never for INTEGERTYPED values); else WIDTH asterisks.
// Infinite and NaN values (a division by zero) give asterisks.
void formatStr(double value, int width, int decimals, bool integerTyped, std::string& out);

// The number with DECIMALS places and no padding ("12.50", "-3").
void formatFixed(double value, int decimals, std::string& out);

// VAL(): reads the number at the start of TEXT (leading blanks skipped); 0 when there is none.
// CURRENCY is set when the number was written with a leading "$".
double readNumber(std::string_view text, bool* currency = nullptr);

namespace detail {

inline constexpr double kFieldPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
inline constexpr std::uint64_t kFieldScales[] = {1,     10,     100,     1000,
                                                 10000, 100000, 1000000, 10000000};
inline constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    return w;  // the build targets are little-endian: the first byte is the lowest
}

// A non-zero byte for every byte of W that is not a digit.
inline std::uint64_t notDigits(std::uint64_t w) {
    return ((w & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL) |
           (((w & 0x0F0F0F0F0F0F0F0FULL) + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL);
}

// The number the lowest RUN (1..8) bytes of W spell, all digits, the lowest byte the most
// significant.
inline std::uint64_t digitsValue(std::uint64_t w, unsigned run) {
    // The borrows of the subtraction go up, into the bytes the shift drops.
    std::uint64_t v = (w - 0x3030303030303030ULL) << (8 * (8 - run));
    v = v * 10 + (v >> 8);
    return (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
            (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
           32;
}

// The text of an N(8..16, 0..7) field as it is written: blanks, an optional minus, digits, and
// the point DECIMALS bytes before the end, read in a fixed number of steps. False for any
// other text.
[[gnu::always_inline]] inline bool alignedFieldNumber(const char* text, size_t n, int decimals,
                                                      double& out) {
    if (n < 8 || n > 16 || decimals < 0 || decimals > 7) return false;
    const unsigned places = static_cast<unsigned>(decimals);
    const size_t point = places ? n - places - 1 : n;
    std::uint64_t last = 0;  // the digits after the point, in the lowest PLACES bytes
    if (places) {
        if (text[point] != '.') return false;
        last = load8(text + n - 8) >> (8 * (8 - places));
        // The bytes shifted in are zero, no digits: all PLACES bytes must be.
        if (__builtin_ctzll(notDigits(last)) >> 3 != static_cast<int>(places)) return false;
    }
    // The whole part's digits, the last ones before the point at the top of a word.
    const std::uint64_t before = point >= 8 ? load8(text + point - 8)
                                 : point    ? load8(text) << (8 * (8 - point))
                                            : 0;
    const std::uint64_t other = notDigits(before);
    if (other == 0) return false;  // eight digits or more: the general way
    const unsigned whole = static_cast<unsigned>(__builtin_clzll(other)) >> 3;
    if (whole + places == 0) return false;
    const size_t start = point - whole;
    // (With no byte before the digits, the first digit is looked at: no minus either.)
    const bool negative = text[start > 0 ? start - 1 : 0] == '-';
    const size_t first = start - (negative ? 1 : 0);  // blanks before it, nothing else
    if (first <= 8) {
        if (first && ((load8(text) ^ kBlanks) << (8 * (8 - first))) != 0) return false;
    } else if (load8(text) != kBlanks || load8(text + first - 8) != kBlanks) {
        return false;
    }
    // The whole part's digits, then the decimals', as one number.
    const std::uint64_t wholeDigits = whole ? before >> (8 * (8 - whole)) : 0;
    std::uint64_t mantissa = 0;
    if (whole + places <= 8) {
        mantissa = digitsValue(wholeDigits | last << (8 * whole), whole + places);
    } else {
        mantissa =
            digitsValue(wholeDigits, whole) * kFieldScales[places] + digitsValue(last, places);
    }
    // Below 10^15: exact as a signed integer, which converts in one step.
    const double value =
        static_cast<double>(static_cast<std::int64_t>(mantissa)) / kFieldPowers[places];
    out = negative ? -value : value;
    return true;
}

}  // namespace detail

// readNumber() of a number field's text, without a general conversion for what such fields
// hold: blanks, an optional minus, up to 15 digits with an optional point, blanks. DECIMALS is
// the field's: text written with that many places reads in a fixed number of steps. Anything
// else (exponents, asterisks, more digits) goes through readNumber(), so the value is always
// the same.
inline double readFieldNumber(const char* text, size_t n, int decimals) {
    double aligned = 0;
    if (detail::alignedFieldNumber(text, n, decimals, aligned)) return aligned;
    size_t i = 0;
    while (i < n && text[i] == ' ') ++i;
    const bool negative = i < n && text[i] == '-';
    i += negative;
    const size_t start = i;
    std::uint64_t mantissa = 0;
    unsigned d = 0;
    while (i < n && (d = static_cast<unsigned char>(text[i]) - unsigned{'0'}) < 10) {
        mantissa = mantissa * 10 + d;
        ++i;
    }
    size_t digits = i - start;
    size_t fraction = 0;
    if (i < n && text[i] == '.') {
        const size_t point = ++i;
        while (i < n && (d = static_cast<unsigned char>(text[i]) - unsigned{'0'}) < 10) {
            mantissa = mantissa * 10 + d;
            ++i;
        }
        fraction = i - point;
        digits += fraction;
    }
    size_t end = i;
    while (end < n && text[end] == ' ') ++end;
    if (end != n || digits > 15) return readNumber(std::string_view(text, n));
    if (digits == 0) return 0;
    const double value = static_cast<double>(mantissa) / detail::kFieldPowers[fraction];
    return negative ? -value : value;
}

// readFieldNumber() for one width and number of decimals, chosen once when the field is bound.
using FieldNumberReader = double (*)(const char* text, size_t n, int decimals);

namespace detail {

// The aligned reading with the width and decimals known when compiled: the positions, shifts
// and word counts fold away. Any other text takes the general way.
template <unsigned N, unsigned P>
double fixedFieldNumber(const char* text, size_t, int) {
    double aligned = 0;
    if (alignedFieldNumber(text, N, static_cast<int>(P), aligned)) [[likely]]
        return aligned;
    return readFieldNumber(text, N, static_cast<int>(P));
}

}  // namespace detail

// The reader for an N(WIDTH, DECIMALS) field: one of its own for widths 8 to 16 with up to 7
// decimals, readFieldNumber() for the others. Same values either way.
FieldNumberReader fieldNumberReader(unsigned width, unsigned decimals);

}  // namespace engine::expr
