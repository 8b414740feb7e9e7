#include "errors/error_manager.h"

#include <QApplication>
#include <QDateTime>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "engine/session/session.h"
#include "errors/error_log.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/run_status.h"
#include "framework/workspace_access.h"
#include "statements/resolution.h"
#include "statements/runtime.h"
#include "ui/qelform.h"
#include "ui/qeltoolbar.h"

namespace errors {

KES_REGISTER_CLASS(qelErrorManager, "errormanager");

namespace {

Workspaces& workspaces() {
    static Workspaces installed;
    return installed;
}

// Without an installed provider: the utility objects' current workspace.
engine::Session& fallbackSession() { return framework::currentWorkspace(); }

// Without an installed provider: the private workspaces of every open form and toolbar.
std::vector<engine::Session*> openFormSessions() {
    std::vector<engine::Session*> sessions;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return sessions;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* form = qobject_cast<ui::qelform*>(widget)) {
            sessions.push_back(&form->workspace());
        } else if (auto* toolbar = qobject_cast<ui::qeltoolbar*>(widget)) {
            sessions.push_back(&toolbar->workspace());
        }
    }
    return sessions;
}

engine::Session*& handlingSession() {
    static engine::Session* session = nullptr;
    return session;
}

engine::Session& currentSession() {
    if (handlingSession() != nullptr) return *handlingSession();
    if (workspaces().current) {
        if (engine::Session* s = workspaces().current()) return *s;
    }
    if (workspaces().defaultSession) {
        if (engine::Session* s = workspaces().defaultSession()) return *s;
    }
    return fallbackSession();
}

std::function<QString()>& listingFn() {
    static std::function<QString()> fn;
    return fn;
}

QString defaultListing() {
    QString out;
    for (const QString& name :
         {framework::kGoApp, framework::kGoError, framework::kOAppType, framework::kGoVyUtil}) {
        if (!framework::globalExists(name)) continue;
        const QVariant value = framework::global(name);
        QObject* object = framework::toObject(value);
        QString shown;
        QChar type = u'U';
        if (object != nullptr) {
            type = u'O';
            shown = framework::className(object);
        } else if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
            type = u'O';
            shown = QStringLiteral(".NULL.");
        } else if (value.isValid()) {
            type = isNumber(value) ? u'N' : isText(value) ? u'C' : u'L';
            shown = value.toString();
        }
        out += QStringLiteral("%1 Pub    %2  %3\r\n").arg(name.toUpper(), -10).arg(type).arg(shown);
    }
    return out;
}

// The library name in a "library,class" text, the class otherwise.
QString dialogClass(const QString& library, const QString& cls) {
    if (library.trimmed().isEmpty()) return cls;
    return library + QLatin1Char(',') + cls;
}

const QStringList& moduleExtensions() {
    static const QStringList kExtensions = {
        QStringLiteral("PRG"), QStringLiteral("FXP"), QStringLiteral("MPR"), QStringLiteral("MPX"),
        QStringLiteral("CPP"), QStringLiteral("CC"),  QStringLiteral("CXX")};
    return kExtensions;
}

}  // namespace

void setWorkspaces(Workspaces w) { workspaces() = std::move(w); }

CurrentSessionScope::CurrentSessionScope(engine::Session* session) : m_previous(handlingSession()) {
    if (session != nullptr) handlingSession() = session;
}

CurrentSessionScope::~CurrentSessionScope() { handlingSession() = m_previous; }

void setMemoryListing(std::function<QString()> listing) { listingFn() = std::move(listing); }

QString memoryListing() { return listingFn() ? listingFn()() : defaultListing(); }

bool isModuleExtension(const QString& extension) {
    return moduleExtensions().contains(extension.toUpper());
}

bool isPlainProcedure(const QString& method) {
    const QString upper = method.toUpper();
    if (!upper.contains(u'.')) return true;
    return isModuleExtension(upper.mid(upper.lastIndexOf(u'.') + 1));
}

MethodParts splitMethod(const QString& entry8) {
    MethodParts parts;
    const qsizetype lastBlank = entry8.lastIndexOf(u' ');
    if (lastBlank < 0) {
        parts.object = entry8;
    } else {
        parts.module = entry8.mid(lastBlank + 1);
        const qsizetype slash =
            std::max(parts.module.lastIndexOf(u'\\'), parts.module.lastIndexOf(u'/'));
        if (slash >= 0) parts.module = parts.module.mid(slash + 1);
        parts.object = entry8.left(lastBlank);
        const qsizetype firstBlank = parts.object.indexOf(u' ');
        parts.object = firstBlank < 0 ? QString() : parts.object.mid(firstBlank + 1);
    }
    const qsizetype dot = parts.object.lastIndexOf(u'.');
    parts.method = dot < 0 ? parts.object : parts.object.mid(dot + 1);
    if (isModuleExtension(parts.method)) {
        parts.method.clear();
    } else {
        parts.object = dot < 0 ? QString() : parts.object.left(dot);
    }
    return parts;
}

QString composeErrorMessage(const ErrorRow& row) {
    const QString crlf = QStringLiteral("\r\n");
    const auto digits = [](const QVariant& v) {
        return QString::number(static_cast<qlonglong>(v.toDouble()));
    };
    QString text = ccMSG_ERROR_NUM + digits(row[cnAERR_NUMBER]) + crlf;
    text += ccMSG_MESSAGE + row[cnAERR_MESSAGE].toString() + crlf;
    text += ccMSG_LINE_NUM + digits(row[cnAERR_LINE]) + crlf;
    if (!isNullOrEmpty(row[cnAERR_SOURCE])) {
        text += ccMSG_CODE + row[cnAERR_SOURCE].toString() + crlf;
    }
    const MethodParts parts = splitMethod(row[cnAERR_METHOD].toString());
    if (!parts.method.isEmpty()) text += ccMSG_METHOD + parts.method + crlf;
    text += ccMSG_OBJECT + parts.object + crlf;
    if (!parts.module.isEmpty()) text += ccMSG_MODULE + parts.module + crlf;
    return text;
}

qelErrorManager::qelErrorManager(QObject* parent) : qelcustom(parent) {}

qelErrorManager::~qelErrorManager() {
    if (m_lSetOnError) runtime().replaceErrorHook(std::move(m_previousHook));
}

bool qelErrorManager::Init(const QVariantList& args) {
    const QVariant title = args.value(0);
    if (isText(title) && !title.toString().isEmpty()) m_cTitle = title.toString();
    m_lSetOnError = args.value(1).typeId() == QMetaType::Bool && args.value(1).toBool();
    QString errorObject = QStringLiteral("goError");
    const QVariant name = args.value(2);
    if (isText(name) && !name.toString().trimmed().isEmpty()) errorObject = name.toString();
    if (m_lSetOnError) {
        m_cCurrError = runtime().errorHook().text();
        const QString text =
            errorObject + QStringLiteral(".ErrorHandler(ERROR(), SYS(16), LINENO())");
        m_previousHook = runtime().replaceErrorHook(
            ErrorHook(text, ErrorHook::Kind::Function, [errorObject](const ErrorHook::Call& call) {
                // Reached through the name, so a released manager is simply not called.
                auto path = framework::resolvePath(errorObject);
                QObject* object = path.ok() ? framework::toObject(*path) : nullptr;
                auto* manager = qobject_cast<qelErrorManager*>(object);
                if (manager == nullptr) return QVariant();
                return QVariant(manager->ErrorHandler(call.number, call.method, call.line));
            }));
    }
    m_lErrorOccurred = false;
    m_lSuppressErrors = false;
    m_aErrorInfo.clear();
    return true;
}

bool qelErrorManager::SetError(const QString& tcMethod, int tnLine, const PlatformError& taError) {
    if (m_lErrorInfoSaved) {
        m_aErrorInfo[cnAERR_METHOD] = tcMethod;
        return true;
    }
    m_lErrorOccurred = true;
    m_lErrorInfoSaved = true;
    for (int i = 0; i < kPlatformInfoSize; ++i) {
        m_aErrorInfo[i + 1] = taError.info[static_cast<size_t>(i)];
    }
    m_aErrorInfo[cnAERR_METHOD] = tcMethod;
    m_aErrorInfo[cnAERR_LINE] = tnLine;
    m_aErrorInfo[cnAERR_DATETIME] = QDateTime::currentDateTime();
    const bool keepSource =
        runtime().developmentEnvironment() && !taError.statement.startsWith(taError.message());
    m_aErrorInfo[cnAERR_SOURCE] = keepSource ? taError.statement : QString();
    return true;
}

bool qelErrorManager::SetError(const QString& tcMethod, int tnLine, const QVariantList& taError) {
    PlatformError info;
    for (int i = 0; i < kPlatformInfoSize; ++i)
        info.info[static_cast<size_t>(i)] = taError.value(i);
    // The statement text is the one of the last failing statement, as the platform keeps it.
    info.statement = runtime().lastError().statement;
    return SetError(tcMethod, tnLine, info);
}

QVariantList qelErrorManager::aErrorInfoList() const {
    QVariantList entries;
    for (int n = 1; n <= kErrorRowSize; ++n) entries << m_aErrorInfo[n];
    return entries;
}

bool qelErrorManager::ResetError() {
    m_lErrorOccurred = false;
    m_aErrorInfo.clear();
    return true;
}

bool qelErrorManager::SetSuppressErrors(const QVariant& tlSuppress) {
    const bool former = m_lSuppressErrors;
    if (tlSuppress.typeId() == QMetaType::Bool && !tlSuppress.isNull()) {
        m_lSuppressErrors = tlSuppress.toBool();
    }
    return former;
}

QString qelErrorManager::ErrorHandler(int tnError, const QString& tcMethod, int tnLine) {
    Runtime& rt = runtime();
    SetError(tcMethod, tnLine, rt.lastError());
    m_lErrorInfoSaved = false;
    QString choice = ccMSG_CONTINUE;
    if (m_lSuppressErrors) return choice;
    framework::noteRoutedError();
    if (m_lLogErrors) LogError();
    if (!m_lDisplayErrors) return choice;
    choice = DisplayError();
    if (choice == ccMSG_QUIT) framework::noteQuit();
    const bool development = rt.developmentEnvironment();
    if (choice == ccMSG_CANCEL || (choice == ccMSG_QUIT && development)) {
        if (choice == ccMSG_QUIT) {
            m_lQuit = true;
            RevertAllTables();
            rt.endEventLoop();
        }
        rt.unwindTo(m_cReturnToOnCancel);
    } else if (choice == ccMSG_RETRY) {
        if (isPlainProcedure(tcMethod)) rt.requestRetry();
    } else if (choice == ccMSG_QUIT) {
        m_lQuit = true;
        RevertAllTables();
        framework::clearShutdownHook();
        rt.endExecution();
    }
    return choice;
}

QString qelErrorManager::DisplayError() {
    if (runtime().unattended()) {
        // Nobody could answer the dialog: the error and the answer taken go to standard error,
        // and the answer is Cancel, so that the work in hand ends instead of going on blindly.
        const QString line =
            QStringLiteral("%1: error %2: %3 (method %4, line %5) - answered %6\n")
                .arg(m_cTitle, QString::number(m_aErrorInfo[cnAERR_NUMBER].toLongLong()),
                     m_aErrorInfo[cnAERR_MESSAGE].toString(),
                     m_aErrorInfo[cnAERR_METHOD].toString(),
                     QString::number(m_aErrorInfo[cnAERR_LINE].toLongLong()), ccMSG_CANCEL);
        const QByteArray bytes = line.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
        std::fflush(stderr);
        return ccMSG_CANCEL;
    }
    const QString message = composeErrorMessage(m_aErrorInfo);
    const bool showDebug = m_lShowDebug && runtime().developmentEnvironment();
    std::unique_ptr<QObject> dialog(framework::createObject(
        dialogClass(m_cMessageClassLibrary, m_cMessageClass), {QVariant(showDebug)}));
    if (!dialog) return {};
    if (!framework::setProperty(dialog.get(), QStringLiteral("Caption"), m_cTitle).ok()) {
        if (auto* widget = qobject_cast<QWidget*>(dialog.get())) widget->setWindowTitle(m_cTitle);
    }
    if (QObject* box = framework::member(dialog.get(), QStringLiteral("edtMessage"))) {
        (void)framework::callMethod(box, QStringLiteral("SetValue"), {message});
    }
    (void)framework::callMethod(dialog.get(), QStringLiteral("Show"), {1});
    auto value = framework::callMethod(dialog.get(), QStringLiteral("GetValue"));
    return value.ok() ? value->toString() : QString();
}

void qelErrorManager::LogProblem(int tnError, const QString& tcMessage, const QString& tcMethod) {
    if (!m_lLogErrors) return;
    ErrorRow row;
    row[cnAERR_NUMBER] = tnError;
    row[cnAERR_MESSAGE] = tcMessage;
    row[cnAERR_METHOD] = tcMethod;
    row[cnAERR_LINE] = 0;
    row[cnAERR_DATETIME] = QDateTime::currentDateTime();
    if (m_lLogToTable) {
        appendToLogTable(currentSession(), m_cErrorLogFile, row, QString());
    } else {
        appendToLogText(m_cErrorLogFile, row);
    }
}

void qelErrorManager::LogError() {
    if (m_lLogToTable) {
        appendToLogTable(currentSession(), m_cErrorLogFile, m_aErrorInfo, memoryListing());
    } else {
        appendToLogText(m_cErrorLogFile, m_aErrorInfo);
    }
}

void qelErrorManager::RevertAllTables() {
    const std::vector<engine::Session*> forms =
        workspaces().formSessions ? workspaces().formSessions() : openFormSessions();
    for (engine::Session* s : forms) {
        if (s != nullptr) RevertTables(*s);
    }
    engine::Session* fallback = &fallbackSession();
    if (workspaces().defaultSession) fallback = workspaces().defaultSession();
    if (fallback != nullptr) RevertTables(*fallback);
}

void qelErrorManager::RevertTables(engine::Session& session) {
    while (session.transactionLevel() > 0) {
        if (!session.rollback().ok()) break;
    }
    for (engine::WorkArea* area : session.usedAreas()) {
        if (area->table().buffering() != engine::Buffering::None) {
            (void)area->table().revertBuffer(true);
        }
    }
}

}  // namespace errors
