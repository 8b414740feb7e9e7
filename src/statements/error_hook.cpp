#include "statements/error_hook.h"

#include "statements/resolution.h"

namespace errors {

QVariant ErrorHook::invoke(const Call& call) const {
    if (!m_handler) return {};
    QVariant value = m_handler(call);
    if (m_kind == Kind::Procedure) return ccMSG_CONTINUE;
    return value;
}

}  // namespace errors
