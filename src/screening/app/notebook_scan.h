// Conditions and calls over one notebook: an expression text evaluated with the notebook
// available under the name loNotebook ("loNotebook.nPortfolio = 2", "loNotebook.Refresh()").
// Every other name reads as the program's globals do. The text is an expression of the
// language, never a statement or program code.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include "engine/base/error.h"

namespace screening {

inline const QString kLoNotebook = QStringLiteral("loNotebook");

engine::Result<QVariant> evaluateWithNotebook(const QString& text, QObject* notebook);

}  // namespace screening
