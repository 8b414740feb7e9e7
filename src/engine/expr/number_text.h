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

// readNumber() of a number field's text, in one pass for what such fields hold: blanks, an
// optional minus, up to 15 digits with an optional point, blanks. Anything else (exponents,
// asterisks, more digits) goes through readNumber(), so the value is always the same.
inline double readFieldNumber(const char* text, size_t n) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    if (n >= 8) {  // the first eight blanks in one step
        std::uint64_t w = 0;
        std::memcpy(&w, text, 8);
        const std::uint64_t other = w ^ 0x2020202020202020ULL;
        i = other ? static_cast<size_t>(__builtin_ctzll(other) >> 3) : 8;
    }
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
    const double value = static_cast<double>(mantissa) / kPowers[fraction];
    return negative ? -value : value;
}

}  // namespace engine::expr
