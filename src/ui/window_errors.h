// The error state a window (form or toolbar) keeps, and the window's side of error routing:
// the error table, finding the handler above a member, recording and handling an error.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariantList>

class QObject;

namespace ui {

inline constexpr int kErrorInfoEntries = 12;

struct WindowErrorState {
    QVariantList aErrorInfo;  // rows of 12 entries
    int nLastError = 1;
    bool lErrorOccurred = false;
    bool lErrorInfoSaved = false;
    QPointer<QObject> oError;  // the window's own error manager

    WindowErrorState() { reset(); }
    void reset();
    // Records an error: with lErrorInfoSaved only entry 8 (the method) changes.
    void setError(const QString& method, int line, const QVariantList& info);
};

// The nearest object above OBJECT (starting at its parent) whose Error carries framework code.
QObject* findErrorHandler(QObject* object);

}  // namespace ui
