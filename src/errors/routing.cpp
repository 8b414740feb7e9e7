#include "errors/routing.h"

#include <QHash>

#include "errors/error_manager.h"
#include "framework/error_router.h"
#include "framework/framework_object.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/window_error_routing.h"
#include "statements/resolution.h"
#include "statements/runtime.h"
#include "ui/qelform.h"
#include "ui/qeltoolbar.h"

namespace errors {
namespace {

// Rows kept per window before the oldest are dropped; only the current row is ever read.
constexpr size_t kMaxWindowRows = 64;

// Holds a window's state as a child object, so it goes with the window.
class WindowStateHolder : public QObject {
public:
    explicit WindowStateHolder(QObject* window) : QObject(window) {
        setObjectName(QStringLiteral("_kesErrorState"));
    }
    WindowErrorState state;
};

// The private workspace of a form or toolbar, null for other objects.
engine::Session* workspaceOf(QObject* window) {
    if (auto* form = qobject_cast<ui::qelform*>(window)) return &form->workspace();
    if (auto* toolbar = qobject_cast<ui::qeltoolbar*>(window)) return &toolbar->workspace();
    return nullptr;
}

bool handlesErrors(const QObject* object) {
    return dynamic_cast<const framework::FrameworkObject*>(object) != nullptr;
}

QString callError(QObject* object, int number, const QString& method, int line) {
    auto* fo = dynamic_cast<framework::FrameworkObject*>(object);
    return fo != nullptr ? fo->Error(number, method, line) : QString();
}

framework::ErrorEvent lastResortEvent(QObject* object, int number, const QString& method, int line,
                                      const QString& message, const QString& code) {
    framework::ErrorEvent e;
    e.object = object;
    e.number = number;
    e.method = method;
    e.line = line;
    e.message = message;
    e.statement = code;
    return e;
}

ErrorHook::Call hookCall(const QString& method, int number, int line, const QString& message,
                         const QVariant& parameter) {
    return ErrorHook::Call{method, number, line, message, parameter};
}

}  // namespace

const ErrorRow& WindowErrorState::current() const {
    static const ErrorRow kEmpty;
    if (nLastError < 1 || static_cast<size_t>(nLastError) > aErrorInfo.size()) return kEmpty;
    return aErrorInfo[static_cast<size_t>(nLastError - 1)];
}

bool isErrorWindow(const QObject* object) {
    if (object == nullptr) return false;
    for (const QMetaObject* m = object->metaObject(); m != nullptr; m = m->superClass()) {
        QString name = QString::fromLatin1(m->className());
        const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
        if (colons >= 0) name = name.mid(colons + 2);
        if (name == u"qelform" || name == u"qeltoolbar") return true;
    }
    return false;
}

QObject* errorWindowOf(const QObject* object) {
    for (QObject* p = object != nullptr ? object->parent() : nullptr; p != nullptr;
         p = p->parent()) {
        if (isErrorWindow(p)) return p;
    }
    return nullptr;
}

WindowErrorState& windowErrors(QObject* window) {
    auto* holder = window->findChild<WindowStateHolder*>(QStringLiteral("_kesErrorState"),
                                                         Qt::FindDirectChildrenOnly);
    if (holder == nullptr) holder = new WindowStateHolder(window);
    return holder->state;
}

qelErrorManager* windowManager(QObject* window) {
    if (window == nullptr) return nullptr;
    const QVariant property = window->property("oError");
    if (auto* manager = qobject_cast<qelErrorManager*>(framework::toObject(property))) {
        return manager;
    }
    return windowErrors(window).oError.data();
}

qelErrorManager* globalManager() {
    return qobject_cast<qelErrorManager*>(framework::globalObject(framework::kGoError));
}

QObject* FindErrorHandler(QObject* window, QObject* toObject) {
    (void)window;
    for (QObject* c = toObject != nullptr ? toObject->parent() : nullptr; c != nullptr;
         c = c->parent()) {
        if (handlesErrors(c)) return c;
    }
    return nullptr;
}

namespace {

// The framework's own forms and toolbars keep their error table here (their SetError and the
// others come back to this file). A window class of another kind that keeps a table of its own,
// as its properties show it, gets each recorded error too, so what it shows matches what the
// routing acts on.
bool keepsOwnTable(QObject* window) {
    return qobject_cast<ui::qelform*>(window) == nullptr &&
           qobject_cast<ui::qeltoolbar*>(window) == nullptr;
}

void mirrorSetError(QObject* window, const QString& method, int line, const PlatformError& e) {
    if (!keepsOwnTable(window) || !framework::hasMethod(window, QStringLiteral("SetError"))) return;
    QVariantList info;
    for (const QVariant& v : e.info) info << v;
    (void)framework::callMethod(window, QStringLiteral("SetError"), {method, line, info});
}

void mirrorSaved(QObject* window, bool saved) {
    if (keepsOwnTable(window) &&
        framework::hasProperty(window, QStringLiteral("lErrorInfoSaved"))) {
        (void)framework::setProperty(window, QStringLiteral("lErrorInfoSaved"), saved);
    }
}

}  // namespace

bool SetError(QObject* window, const QString& tcMethod, int tnLine, const PlatformError& taError) {
    mirrorSetError(window, tcMethod, tnLine, taError);
    WindowErrorState& s = windowErrors(window);
    if (s.lErrorInfoSaved) {
        if (s.nLastError >= 1 && static_cast<size_t>(s.nLastError) <= s.aErrorInfo.size()) {
            s.aErrorInfo[static_cast<size_t>(s.nLastError - 1)][cnAERR_METHOD] = tcMethod;
        }
        return true;
    }
    // The first error fills the empty first row; later ones get a row each.
    if (s.lErrorOccurred) {
        if (s.aErrorInfo.size() >= kMaxWindowRows) s.aErrorInfo.erase(s.aErrorInfo.begin());
        s.aErrorInfo.emplace_back();
    } else {
        s.aErrorInfo.assign(1, ErrorRow());
    }
    s.lErrorOccurred = true;
    s.lErrorInfoSaved = true;
    s.nLastError = static_cast<int>(s.aErrorInfo.size());
    ErrorRow& row = s.aErrorInfo.back();
    for (int i = 0; i < kPlatformInfoSize; ++i) row[i + 1] = taError.info[static_cast<size_t>(i)];
    row[cnAERR_METHOD] = tcMethod;
    row[cnAERR_LINE] = tnLine;
    const bool keepSource =
        runtime().developmentEnvironment() && !taError.statement.startsWith(taError.message());
    row[cnAERR_SOURCE] = keepSource ? taError.statement : QString();
    row[cnAERR_DATETIME] = QDateTime::currentDateTime();
    row[cnAERR_USER] = QVariant();
    return true;
}

QString HandleError(QObject* window) {
    const ErrorRow& row = windowErrors(window).current();
    const int number = row[cnAERR_NUMBER].toInt();
    const QString method = window->objectName() + QLatin1Char('.') + row[cnAERR_METHOD].toString();
    const int line = row[cnAERR_LINE].toInt();
    const QString message = row[cnAERR_MESSAGE].toString();
    const QVariant parameter = row[cnAERR_OBJECT];
    const QString code = row[cnAERR_SOURCE].toString();

    qelErrorManager* manager = windowManager(window);
    if (manager == nullptr) manager = globalManager();
    QVariant resolution;
    if (number == cnERR_CANT_SET_FOCUS || number == cnERR_DE_UNLOADED) {
        resolution = ccMSG_CONTINUE;
    } else if (manager != nullptr) {
        const CurrentSessionScope scope(workspaceOf(window));
        resolution = manager->ErrorHandler(number, method, line);
    } else if (runtime().errorHook().installed()) {
        resolution =
            runtime().errorHook().invoke(hookCall(method, number, line, message, parameter));
    } else {
        const QString word = framework::lastResortRouter(
            lastResortEvent(window, number, method, line, message, code));
        resolution = word.isEmpty() ? ccMSG_CONTINUE : word;
    }
    return vetWindowResolution(resolution);
}

bool ResetError(QObject* window) {
    if (keepsOwnTable(window) && framework::hasMethod(window, QStringLiteral("ResetError"))) {
        (void)framework::callMethod(window, QStringLiteral("ResetError"));
    }
    WindowErrorState& s = windowErrors(window);
    s.lErrorOccurred = false;
    s.aErrorInfo.assign(1, ErrorRow());
    s.nLastError = 1;
    return true;
}

QString memberError(QObject* object, int tnError, const QString& tcMethod, int tnLine) {
    Runtime& rt = runtime();
    const PlatformError info = rt.lastError();
    const QString qualified = object->objectName() + QLatin1Char('.') + tcMethod;
    QObject* window = errorWindowOf(object);
    QObject* handler = nullptr;
    if (window != nullptr) {
        handler = FindErrorHandler(window, object);
        SetError(window, qualified, tnLine, info);
    }
    QVariant resolution;
    if (handler != nullptr) {
        resolution = callError(handler, tnError, qualified, tnLine);
    } else if (qelErrorManager* manager = globalManager()) {
        manager->SetError(qualified, tnLine, info);
        resolution = manager->ErrorHandler(tnError, qualified, tnLine);
    } else if (rt.errorHook().installed()) {
        resolution = rt.errorHook().invoke(
            hookCall(qualified, tnError, tnLine, info.message(), info.info[2]));
    } else {
        resolution = framework::lastResortRouter(
            lastResortEvent(object, tnError, tcMethod, tnLine, info.message(), info.statement));
    }
    // A manager that cancelled or quit has unwound already; nothing is left to do here.
    if (rt.unwinding()) return {};
    const QString word = vetMemberResolution(resolution);
    if (tcMethod.contains(u'.')) return word;
    if (word == ccMSG_DEBUG) {
        rt.requestDebug();
    } else if (word == ccMSG_RETRY) {
        rt.requestRetry();
    } else if (word == ccMSG_CANCEL) {
        rt.endExecution();
    }
    return {};
}

QString windowError(QObject* window, int tnError, const QString& tcMethod, int tnLine) {
    Runtime& rt = runtime();
    WindowErrorState& state = windowErrors(window);
    SetError(window, tcMethod, tnLine, rt.lastError());
    state.lErrorInfoSaved = false;
    mirrorSaved(window, false);
    const QPointer<QObject> alive(window);
    const QString resolution = HandleError(window);
    // The manager may have unwound already, or the window may have gone while the dialog ran.
    if (rt.unwinding() || alive.isNull()) return {};

    QString returnTo;
    if (rt.depth() == 0 || rt.ownerAt(0) != static_cast<const void*>(window)) {
        if (qelErrorManager* global = globalManager()) {
            returnTo = global->cReturnToOnCancel();
        } else if (qelErrorManager* own = windowManager(window)) {
            returnTo = own->cReturnToOnCancel();
        } else {
            returnTo = kMasterRoutine;
        }
    }
    const qsizetype dot = tcMethod.indexOf(u'.');
    const QString objectPart = dot < 0 ? QString() : tcMethod.left(dot).toUpper();

    if (resolution == ccMSG_CLOSEFORM) {
        // Released once control has left the window's methods.
        window->deleteLater();
        if (returnTo.isEmpty()) {
            rt.endExecution();
        } else {
            rt.unwindTo(returnTo);
        }
    } else if (dot >= 0 && objectPart != window->objectName().toUpper() &&
               !tcMethod.toUpper().contains(QStringLiteral("DATAENVIRONMENT"))) {
        return resolution;
    } else if (resolution == ccMSG_DEBUG) {
        rt.requestDebug();
    } else if (resolution == ccMSG_RETRY) {
        rt.requestRetry();
    } else if (resolution == ccMSG_CANCEL) {
        if (returnTo.isEmpty()) {
            rt.endExecution();
        } else {
            rt.unwindTo(returnTo);
        }
    }
    return {};
}

namespace {

// What the framework's forms and toolbars call for their error table and its operations.
class FrameworkWindowRouting final : public framework::WindowErrorRouting {
public:
    QObject* findErrorHandler(QObject* window, QObject* toObject) override {
        return FindErrorHandler(window, toObject);
    }
    bool setError(QObject* window, const QString& method, int line,
                  const QVariantList& info) override {
        // The statement text is the one of the last failing statement, as the platform keeps it.
        PlatformError error;
        for (int i = 0; i < kPlatformInfoSize; ++i)
            error.info[static_cast<size_t>(i)] = info.value(i);
        error.statement = runtime().lastError().statement;
        return SetError(window, method, line, error);
    }
    QString handleError(QObject* window) override { return HandleError(window); }
    bool resetError(QObject* window) override { return ResetError(window); }
    framework::WindowErrorTable table(QObject* window) override {
        const WindowErrorState& s = windowErrors(window);
        framework::WindowErrorTable t;
        for (const ErrorRow& row : s.aErrorInfo) {
            QVariantList entries;
            for (int n = 1; n <= kErrorRowSize; ++n) entries << row[n];
            t.aErrorInfo << QVariant(entries);
        }
        t.nLastError = s.nLastError;
        t.lErrorOccurred = s.lErrorOccurred;
        t.lErrorInfoSaved = s.lErrorInfoSaved;
        return t;
    }
    void setErrorInfoSaved(QObject* window, bool saved) override {
        windowErrors(window).lErrorInfoSaved = saved;
    }
};

}  // namespace

void installErrorRouting() {
    static FrameworkWindowRouting windowRouting;
    framework::setWindowErrorRouting(&windowRouting);
    framework::setErrorRouter([](const framework::ErrorEvent& event) -> QString {
        if (event.object == nullptr) return framework::lastResortRouter(event);
        if (isErrorWindow(event.object)) {
            return windowError(event.object, event.number, event.method, event.line);
        }
        return memberError(event.object, event.number, event.method, event.line);
    });
    // An error an object raises itself becomes the last error, as a failing statement's does.
    framework::setRaisedErrorSink([](const engine::Error& error, const QString& statement) {
        runtime().setLastError(platformError(error, statement));
    });
    runtime().setLastResort([](const PlatformError& error, const QString& method, int line) {
        return framework::lastResortRouter(lastResortEvent(nullptr, error.number(), method, line,
                                                           error.message(), error.statement));
    });
}

// In force as soon as the program links the routing, as the factory's classes are.
namespace {
const bool kRoutingInstalled = (installErrorRouting(), true);
}  // namespace

}  // namespace errors
