// Procedures of the program reached by name (ExitApplication, RaiseWindow ...) and the run
// time's shutdown hook, which names one of them.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

#include "engine/base/error.h"

namespace framework {

using Procedure = std::function<QVariant(const QVariantList& args)>;

inline const QString kExitApplication = QStringLiteral("ExitApplication");

void registerProcedure(const QString& name, Procedure procedure);
void unregisterProcedure(const QString& name);
bool procedureExists(const QString& name);
// Runs procedure NAME, looked up now. Unknown names fail with "'x' is not a function ...".
engine::Result<QVariant> callProcedure(const QString& name, const QVariantList& args = {});

// The shutdown hook: the procedure run when the main window is closed or the session ends.
void setShutdownHook(const QString& procedureName);
// As above, the procedure then being run with ARGS ("ExitApplication" with true).
void setShutdownHook(const QString& procedureName, const QVariantList& args);
void clearShutdownHook();
QString shutdownHook();
QVariantList shutdownHookArguments();
// Runs the hook when one is set; answers whether one ran.
bool runShutdownHook();

}  // namespace framework
