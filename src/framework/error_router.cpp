/*
 * Carries a run-time error from the object that met it to whichever router is in force, and
 * answers with a resolution word. raiseError publishes the error's texts, informs the sink and
 * calls the object's Error; routeError picks the installed router or the message box. Router, sink
 * and current texts are process-wide state.
 */
#include "framework/error_router.h"

#include <QObject>

#include "framework/framework_object.h"
#include "framework/main_window.h"
#include "platform/message_service.h"

namespace framework {

namespace {
// A function-local static is built on first use, so a router can be installed even during another
// file's static initialisation.
ErrorRouter& installed() {
    static ErrorRouter router;
    return router;
}

RaisedErrorSink& raisedSink() {
    static RaisedErrorSink sink;
    return sink;
}

struct Raised {
    QString message;
    QString statement;
};

// A single slot, not a stack: nested errors are kept apart by the copy raiseError holds.
Raised& raised() {
    static Raised current;
    return current;
}
}  // namespace

QString raiseError(FrameworkObject& object, const engine::Error& error, const QString& method,
                   const QString& statement, int line) {
    // Error may itself lead to another raiseError; putting the outer texts back afterwards lets
    // the outer handler go on reading its own.
    const Raised outer = raised();
    raised() = Raised{QString::fromStdString(error.message), statement};
    // Runs before Error, so the sink has the details by the time the object's handler starts.
    if (raisedSink()) raisedSink()(error, statement);
    const QString word = object.Error(error.number, method, line);
    raised() = outer;
    return word;
}

QString raisedMessage() { return raised().message; }
QString raisedStatement() { return raised().statement; }

RaisedErrorSink setRaisedErrorSink(RaisedErrorSink sink) {
    RaisedErrorSink old = std::move(raisedSink());
    raisedSink() = std::move(sink);
    return old;
}

ErrorRouter setErrorRouter(ErrorRouter router) {
    // An empty result means the built-in router was in force, and passing it back later restores
    // just that.
    ErrorRouter old = std::move(installed());
    installed() = std::move(router);
    return old;
}

QString routeError(const ErrorEvent& event) {
    if (installed()) return installed()(event);
    return lastResortRouter(event);
}

// Builds its text from EVENT alone and does not consult raisedMessage or raisedStatement, so the
// caller has to fill in those fields.
QString lastResortRouter(const ErrorEvent& event) {
    const QString cr = QStringLiteral("\r");
    const QString objectName = event.object ? event.object->objectName() : QString();
    const QString text = QStringLiteral("Error #: ") + QString::number(event.number) + cr +
                         QStringLiteral("Message: ") + event.message + cr +
                         QStringLiteral("Line: ") + QString::number(event.line) + cr +
                         QStringLiteral("Code: ") + event.statement + cr +
                         QStringLiteral("Method: ") + event.method + cr +
                         QStringLiteral("Object: ") + objectName + cr + cr +
                         QStringLiteral(
                             "Choose Yes to display the debugger, No to continue "
                             "without the debugger, or Cancel to cancel execution");
    platform::MessageBoxRequest request;
    request.text = text;
    request.title = mainWindowCaption();
    request.buttons = platform::Buttons::YesNoCancel;
    request.icon = platform::Icon::Stop;
    switch (platform::messageService().messageBox(request)) {
        case platform::Answer::Yes:
            return kResolutionDebug;
        case platform::Answer::Cancel:
            return kResolutionCancel;
        // No lands here, as does any answer other than Yes or Cancel.
        default:
            return {};
    }
}

}  // namespace framework
