// The seam through which every framework object's Error method hands a run-time error on.
//
// The error subsystem installs the full routing (containers, forms, the error manager); until
// then the built-in router shows the last-resort message box through the message service.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "engine/base/error.h"

class QObject;

namespace framework {

class FrameworkObject;

// The resolution words.
inline const QString kResolutionContinue = QStringLiteral("Continue");
inline const QString kResolutionRetry = QStringLiteral("Retry");
inline const QString kResolutionCancel = QStringLiteral("Cancel");
inline const QString kResolutionQuit = QStringLiteral("Quit");
inline const QString kResolutionDebug = QStringLiteral("Debug");

struct ErrorEvent {
    QObject* object = nullptr;  // the object whose Error method was called
    int number = 0;
    QString method;  // as passed to Error: "Method" or "member.Method"
    int line = 0;
    QString message;    // the platform's message, when the caller knows it
    QString statement;  // the failing statement's text, when known
};

// Answers the resolution word for EVENT ("" when none).
using ErrorRouter = std::function<QString(const ErrorEvent& event)>;

// Installs ROUTER (an empty function restores the built-in one); answers the previous router.
ErrorRouter setErrorRouter(ErrorRouter router);
QString routeError(const ErrorEvent& event);

// An error that an object meets in one of its own methods outside a statement routine (an
// expression held in a property failed): ERROR becomes the current error's details, then the
// object's Error receives it as it would a failing statement's. STATEMENT: the failing text.
// Answers what Error answered.
QString raiseError(FrameworkObject& object, const engine::Error& error, const QString& method,
                   const QString& statement, int line = 0);
// While raiseError runs: the error's message and statement, which the Error of every object it
// passes through gives to the router. Empty otherwise.
QString raisedMessage();
QString raisedStatement();
// The error subsystem keeps the platform's last error: it learns of raised errors here.
using RaisedErrorSink = std::function<void(const engine::Error& error, const QString& statement)>;
RaisedErrorSink setRaisedErrorSink(RaisedErrorSink sink);

// The built-in router: the last-resort message box (stop icon, Yes/No/Cancel, the main window's
// caption as title). Yes answers "Debug", Cancel "Cancel", No an empty text.
QString lastResortRouter(const ErrorEvent& event);

}  // namespace framework
