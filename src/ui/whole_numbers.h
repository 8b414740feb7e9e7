// Whole numbers taken from the language's numbers for display and pixels. A number may be any
// double (1e300, infinity, NaN): each conversion clamps into the target's range first, so that
// none overflows.
#pragma once

#include <QVariant>
#include <cmath>
#include <limits>

namespace ui {

// VALUE without its fraction, clamped to LOW..HIGH; NaN gives LOW.
template <class Int>
Int clampedWhole(double value, Int low, Int high) {
    if (!(value >= static_cast<double>(low))) return low;  // below, or NaN
    if (value >= static_cast<double>(high)) return high;
    return static_cast<Int>(std::trunc(value));
}

inline int clampedInt(double value) {
    return clampedWhole<int>(value, std::numeric_limits<int>::min(),
                             std::numeric_limits<int>::max());
}

// A pixel count or position: rounded, within what a widget can take.
inline int clampedPixels(double value) {
    constexpr int kLimit = 1 << 24;  // Qt's own bound on widget sizes is QWIDGETSIZE_MAX
    return clampedWhole<int>(std::round(std::isnan(value) ? 0.0 : value), -kLimit, kLimit);
}

// A QVariant's number as an int, clamped (QVariant::toInt of a large double is not defined).
inline int clampedInt(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? clampedInt(number) : 0;
}

}  // namespace ui
