#include "utility/objects/return_values.h"

#include <cmath>
#include <optional>

#include "framework/factory.h"
#include "statements/error_info.h"

namespace utility::objects {

KES_REGISTER_CLASS(returnvalues, "utility");

namespace {

// The element index of POSITION, or nullopt when it is not a number or not at least 1.
std::optional<qsizetype> position(const QVariant& p) {
    if (!errors::isNumber(p)) return std::nullopt;
    const double d = p.toDouble();
    if (std::isnan(d) || d < 1 || d > returnvalues::kMaxPosition + 1.0) return std::nullopt;
    return static_cast<qsizetype>(d);
}

}  // namespace

bool returnvalues::SetValue(const QVariant& taValue, const QVariant& taPosition) {
    const auto n = position(taPosition);
    if (!n || *n > kMaxPosition) return false;
    while (m_aReturnValue.size() < *n) m_aReturnValue.append(QVariant(false));
    m_aReturnValue[*n - 1] = taValue;
    return true;
}

QVariant returnvalues::GetValue(const QVariant& taPosition) const {
    const auto n = position(taPosition);
    if (!n || *n > m_aReturnValue.size()) return QVariant(false);
    return m_aReturnValue[*n - 1];
}

}  // namespace utility::objects
