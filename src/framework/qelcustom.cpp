#include "framework/qelcustom.h"

#include "framework/factory.h"

namespace framework {

KES_REGISTER_CLASS(qelcustom, "baseclass");

qelcustom::qelcustom(QObject* parent) : QObject(parent) {}

bool qelcustom::SetValue(const QVariant& txValue) {
    m_value = txValue;
    return true;
}

void qelcustom::Release() { delete this; }

QString qelcustom::Error(int tnError, const QString& tcMethod, int tnLine) {
    return FrameworkObject::Error(tnError, tcMethod, tnLine);
}

}  // namespace framework
