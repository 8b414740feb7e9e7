// The window side of error routing that forms and toolbars share: the window's own error
// manager (oError), and its error table with FindErrorHandler, SetError, HandleError and
// ResetError, which the error subsystem keeps and carries out (framework/window_error_routing.h).
#pragma once

#include <QPointer>
#include <QString>
#include <QVariantList>

#include "framework/window_error_routing.h"

class QObject;

namespace ui {

class WindowErrors {
public:
    // REQUIRES: WINDOW outlives this object.
    explicit WindowErrors(QObject* window) : m_window(window) {}

    QObject* findErrorHandler(QObject* toObject) const;
    bool setError(const QString& method, int line, const QVariantList& info) const;
    QString handleError() const;
    bool resetError() const;

    framework::WindowErrorTable table() const;
    void setErrorInfoSaved(bool saved) const;

    QObject* oError() const { return m_oError.data(); }
    void setOError(QObject* manager) { m_oError = manager; }

private:
    QObject* m_window;
    QPointer<QObject> m_oError;
};

}  // namespace ui
