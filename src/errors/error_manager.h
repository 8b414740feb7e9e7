// qelErrorManager: where a run-time error is recorded, logged (to the log table or a text file),
// shown in the error dialog and turned into a resolution word. The program keeps one in goError,
// installed as the process-wide error hook; a form may own a private one (usually suppressed).
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

#include "framework/qelcustom.h"
#include "statements/error_hook.h"
#include "statements/error_info.h"

namespace engine {
class Session;
}

namespace errors {

// The data sessions the manager works in: the current one (logging happens there), the default
// one, and the private sessions of the open forms (Quit reverts them all). Without a provider:
// the utility objects' current workspace (framework/workspace_access.h) for the first
// two, and the workspaces of every open qelform and qeltoolbar.
struct Workspaces {
    std::function<engine::Session*()> current;
    std::function<engine::Session*()> defaultSession;
    std::function<std::vector<engine::Session*>()> formSessions;
};
void setWorkspaces(Workspaces workspaces);

// While an error of a window is handled, that window's workspace is the current one (the
// routing opens one of these around the manager's call). Null leaves the current one as it is.
class CurrentSessionScope {
public:
    explicit CurrentSessionScope(engine::Session* session);
    ~CurrentSessionScope();
    CurrentSessionScope(const CurrentSessionScope&) = delete;
    CurrentSessionScope& operator=(const CurrentSessionScope&) = delete;

private:
    engine::Session* m_previous;
};

// The listing of the program's memory variables stored with each logged error. By default: the
// program's well-known globals that exist, one line each.
void setMemoryListing(std::function<QString()> listing);
QString memoryListing();

// The class library of the manager and its dialog.
inline const QString kErrorManagerLibrary = QStringLiteral("errormanager");

class qelErrorManager : public framework::qelcustom {
    Q_OBJECT
    Q_PROPERTY(QString cTitle MEMBER m_cTitle)
    Q_PROPERTY(QString cErrorLogFile MEMBER m_cErrorLogFile)
    Q_PROPERTY(bool lLogErrors MEMBER m_lLogErrors)
    Q_PROPERTY(bool lLogToTable MEMBER m_lLogToTable)
    Q_PROPERTY(bool lDisplayErrors MEMBER m_lDisplayErrors)
    Q_PROPERTY(QString cMessageClass MEMBER m_cMessageClass)
    Q_PROPERTY(QString cMessageClassLibrary MEMBER m_cMessageClassLibrary)
    Q_PROPERTY(QString cReturnToOnCancel MEMBER m_cReturnToOnCancel)
    Q_PROPERTY(bool lShowDebug MEMBER m_lShowDebug)
    Q_PROPERTY(bool lSetOnError READ lSetOnError)
    Q_PROPERTY(QString cCurrError READ cCurrError)
    Q_PROPERTY(bool lSuppressErrors READ lSuppressErrors)
    Q_PROPERTY(bool lErrorOccurred READ DidErrorOccur)
    Q_PROPERTY(bool lErrorInfoSaved MEMBER m_lErrorInfoSaved)
    Q_PROPERTY(bool lQuit READ lQuit)
    Q_PROPERTY(QVariantList aErrorInfo READ aErrorInfoList)

public:
    explicit qelErrorManager(QObject* parent = nullptr);
    // Puts the previous process-wide hook back in force when this manager installed its own.
    ~qelErrorManager() override;

    // ARGS: tcTitle (a non-empty text replaces cTitle), tlSetOnError (install as the process-wide
    // hook, saving the one in force), tcErrorObject (the global through which the hook reaches
    // this manager; "goError" when not a non-empty text).
    bool Init(const QVariantList& args) override;

    // The resolution for an error in TCMETHOD at TNLINE, with the last error's information:
    // records it, then (unless suppressed) logs it and asks the user. Cancel and Quit are carried
    // out here (the caller then finds the routine chain unwinding), as is Retry of a plain
    // procedure; other choices are returned.
    Q_INVOKABLE QString ErrorHandler(int tnError, const QString& tcMethod, int tnLine);
    // Records an error (a repeated call for the same error only updates the method).
    bool SetError(const QString& tcMethod, int tnLine, const PlatformError& taError);
    // The same with the platform's seven entries as a list (the statement text then unknown).
    Q_INVOKABLE bool SetError(const QString& tcMethod, int tnLine, const QVariantList& taError);
    Q_INVOKABLE bool DidErrorOccur() const { return m_lErrorOccurred; }
    Q_INVOKABLE bool ResetError();
    // Answers the former value; a logical TLSUPPRESS becomes the new one, anything else (null
    // included) changes nothing.
    Q_INVOKABLE bool SetSuppressErrors(const QVariant& tlSuppress);
    // Writes an entry of the log (when errors are logged) for a problem a check found: number
    // TNERROR, TCMESSAGE and TCMETHOD, now. The recorded error and the dialog are left alone.
    Q_INVOKABLE void LogProblem(int tnError, const QString& tcMessage, const QString& tcMethod);

    const ErrorRow& aErrorInfo() const { return m_aErrorInfo; }
    // The twelve entries as a list.
    QVariantList aErrorInfoList() const;
    bool lSetOnError() const { return m_lSetOnError; }
    QString cCurrError() const { return m_cCurrError; }
    bool lSuppressErrors() const { return m_lSuppressErrors; }
    bool lQuit() const { return m_lQuit; }
    QString cReturnToOnCancel() const { return m_cReturnToOnCancel; }
    QString cTitle() const { return m_cTitle; }

    // Internal steps, open to the routing's tests.
    QString DisplayError();
    void LogError();
    void RevertAllTables();
    static void RevertTables(engine::Session& session);

protected:
    QString m_cTitle = QStringLiteral("Error");
    QString m_cErrorLogFile = QStringLiteral("ERRORLOG.DBF");
    bool m_lLogErrors = true;
    bool m_lLogToTable = true;
    bool m_lDisplayErrors = true;
    QString m_cMessageClass = QStringLiteral("qelErrorMessage");
    QString m_cMessageClassLibrary = kErrorManagerLibrary;
    QString m_cReturnToOnCancel = QStringLiteral("MASTER");
    bool m_lShowDebug = false;
    bool m_lSetOnError = false;
    QString m_cCurrError;
    bool m_lSuppressErrors = false;
    bool m_lErrorOccurred = false;
    bool m_lErrorInfoSaved = false;
    bool m_lQuit = false;
    ErrorRow m_aErrorInfo;

private:
    ErrorHook m_previousHook;
};

// True when METHOD names a plain procedure: no dot, or ending in the extension of a program or
// menu module.
bool isPlainProcedure(const QString& method);
// True when EXTENSION (without dot, any case) is that of a program or menu module.
bool isModuleExtension(const QString& extension);

// The error dialog's message for ROW: number, message, line, code, then method, object and
// module split out of entry 8; lines ended by CR LF.
QString composeErrorMessage(const ErrorRow& row);
struct MethodParts {
    QString module;
    QString object;
    QString method;
};
MethodParts splitMethod(const QString& entry8);

}  // namespace errors
