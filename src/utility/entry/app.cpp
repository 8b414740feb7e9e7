#include "utility/entry/app.h"

#include "framework/factory.h"

namespace utility::entry {

KES_REGISTER_CLASS(App, "KestrineUtilities");

App::App(QObject* parent) : framework::qelapplication(parent) {
    m_lMutex = true;
    m_cCaption = kUtilityCaption;
    m_cFlagsWithParameters = QStringLiteral("w");
}

}  // namespace utility::entry
