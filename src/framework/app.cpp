/*
 * Gives each new App its starting property values on top of the base constructor's.
 */
#include "framework/app.h"

#include "framework/factory.h"

namespace framework {

KES_REGISTER_CLASS(App, "KestrineUtilities");

App::App(QObject* parent) : qelapplication(parent) {
    m_lMutex = true;
    m_cCaption = kUtilityCaption;
    m_cFlagsWithParameters = QStringLiteral("w");
}

}  // namespace framework
