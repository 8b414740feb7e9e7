#include "ui/window_errors.h"

#include <QDateTime>
#include <QObject>

#include "framework/framework_object.h"

namespace ui {

void WindowErrorState::reset() {
    QVariantList row;
    for (int i = 0; i < kErrorInfoEntries; ++i) row.append(QString());
    aErrorInfo = QVariantList{QVariant(row)};
    nLastError = 1;
    lErrorOccurred = false;
}

void WindowErrorState::setError(const QString& method, int line, const QVariantList& info) {
    const qsizetype index = nLastError - 1;
    if (lErrorInfoSaved && index >= 0 && index < aErrorInfo.size()) {
        QVariantList row = aErrorInfo[index].toList();
        row[7] = method;
        aErrorInfo[index] = row;
        return;
    }
    lErrorOccurred = true;
    lErrorInfoSaved = true;
    QVariantList row;
    for (int i = 0; i < 7; ++i) row.append(info.value(i, QString()));
    row.append(method);
    row.append(line);
    row.append(info.value(3, QString()));  // the statement text, as the platform gives it
    row.append(QDateTime::currentDateTime());
    row.append(QString());
    // The table keeps one row per window: only the current error is ever read.
    aErrorInfo = QVariantList{QVariant(row)};
    nLastError = 1;
}

QObject* findErrorHandler(QObject* object) {
    if (!object) return nullptr;
    for (QObject* candidate = object->parent(); candidate; candidate = candidate->parent()) {
        if (dynamic_cast<framework::FrameworkObject*>(candidate)) return candidate;
    }
    return nullptr;
}

}  // namespace ui
