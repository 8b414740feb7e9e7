// The arithmetic of plain numbers: each operator's result and the decimals it carries. Every way
// the evaluator computes a number calls these (execute()'s operators, its fast path for two
// plain numbers, and the numbers-only programs), so their results agree to the last decimal.
// Internal to the expression module.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine::expr {

// A result carries at most this many decimals.
inline constexpr int kMaxDecimals = 18;

inline std::int16_t resultDecimals(int decimals) {
    return static_cast<std::int16_t>(std::clamp(decimals, 0, kMaxDecimals));
}

// + and -: the larger of the operands' decimals.
inline std::int16_t sumDecimals(int a, int b) { return resultDecimals(std::max(a, b)); }
// *: the operands' decimals added.
inline std::int16_t productDecimals(int a, int b) { return resultDecimals(a + b); }

// /: no error for a zero divisor. The result is NaN (0/0) or an infinity with the dividend's
// sign, which shows as asterisks wherever it is written out, with SET DECIMALS' places.
inline double quotient(double x, double y) {
    if (y == 0) return x == 0 ? std::nan("") : std::copysign(HUGE_VAL, x);
    return x / y;
}
// Otherwise the largest of SET DECIMALS and the operands' decimals.
inline std::int16_t quotientDecimals(double divisor, int setDecimals, int a, int b) {
    return divisor == 0 ? resultDecimals(setDecimals)
                        : resultDecimals(std::max({setDecimals, a, b}));
}

// %: the remainder takes the divisor's sign (REQUIRES: y != 0) and the dividend's decimals.
inline double remainder(double x, double y) {
    double r = std::fmod(x, y);
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    return r;
}
// ^: the larger of SET DECIMALS and the base's decimals.
inline std::int16_t powerDecimals(int setDecimals, int base) {
    return resultDecimals(std::max(setDecimals, base));
}

}  // namespace engine::expr
