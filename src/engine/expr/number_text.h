// Numbers as text: STR(), VAL(), the display form, and the platform's rounding.
#pragma once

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

}  // namespace engine::expr
