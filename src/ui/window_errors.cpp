/*
 * Forwards each call to the shared framework::windowErrorRouting(), with m_window telling it which
 * window is meant. No error state is held here, which is why even the calls that set or reset
 * something can be const.
 */
#include "ui/window_errors.h"

namespace ui {

QObject* WindowErrors::findErrorHandler(QObject* toObject) const {
    return framework::windowErrorRouting().findErrorHandler(m_window, toObject);
}

bool WindowErrors::setError(const QString& method, int line, const QVariantList& info) const {
    return framework::windowErrorRouting().setError(m_window, method, line, info);
}

QString WindowErrors::handleError() const {
    return framework::windowErrorRouting().handleError(m_window);
}

bool WindowErrors::resetError() const {
    return framework::windowErrorRouting().resetError(m_window);
}

framework::WindowErrorTable WindowErrors::table() const {
    return framework::windowErrorRouting().table(m_window);
}

void WindowErrors::setErrorInfoSaved(bool saved) const {
    framework::windowErrorRouting().setErrorInfoSaved(m_window, saved);
}

}  // namespace ui
