#include "utility/windows/mainform.h"

#include <QDir>
#include <QGridLayout>

#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/run_status.h"
#include "platform/message_service.h"
#include "statements/routine.h"
#include "ui/buttons.h"
#include "ui/list_controls.h"
#include "ui/simple_controls.h"
#include "utility/core/check_portfolios.h"
#include "utility/core/custom_fields.h"
#include "utility/core/name_scope.h"
#include "utility/core/predefined_data.h"
#include "utility/core/problem_log.h"
#include "utility/core/program_workspace.h"
#include "utility/core/reindex.h"
#include "utility/core/set_application_type.h"
#include "utility/core/user_file_operations.h"
#include "utility/core/weekly_date.h"
#include "utility/core/workspace.h"
#include "utility/windows/reindex_window.h"
#include "utility/windows/utility_items.h"

namespace utility {

namespace {

// lstUtilities: its AnyChange shows the selected operation.
class UtilityList final : public ui::qellistbox {
public:
    explicit UtilityList(mainform* form) : ui::qellistbox(form), m_form(form) {}
    void AnyChange() override { m_form->selectionChanged(); }

private:
    mainform* m_form;
};

// cmdOk: runs the selected operation.
class OkButton final : public ui::qelcommandbutton {
public:
    explicit OkButton(mainform* form) : ui::qelcommandbutton(form), m_form(form) {}
    void Click() override { m_form->runSelected(); }

private:
    mainform* m_form;
};

}  // namespace

mainform::mainform() {
    setObjectName(QStringLiteral("mainform"));
    m_windowType = kModeless;
    m_showWindow = kInMainWindow;
    m_titleBar = false;
    m_maxButton = false;
    m_autoCenter = false;
    setWindowIcon(QIcon(QStringLiteral("../graphics/vy_util.ico")));

    auto* label = new ui::qellabel(this);
    label->setObjectName(QStringLiteral("Qellabel1"));
    label->setText(QStringLiteral("Select a utility to perform:"));
    m_list = new UtilityList(this);
    m_list->setObjectName(QStringLiteral("lstUtilities"));
    m_description = new ui::qeleditbox(this);
    m_description->setObjectName(QStringLiteral("edtDescription"));
    m_description->setReadOnly(true);
    m_ok = new OkButton(this);
    m_ok->setObjectName(QStringLiteral("cmdOk"));
    m_ok->setText(QString());
    if (auto* cancel = qobject_cast<QPushButton*>(cancelButton())) {
        cancel->setText(QStringLiteral("Done"));
    }

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0, 1, 2);
    layout->addWidget(m_list, 1, 0, 2, 1);
    layout->addWidget(m_description, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    if (auto* cancel = qobject_cast<QWidget*>(cancelButton())) buttons->addWidget(cancel);
    layout->addLayout(buttons, 2, 1);
    resize(480, 220);
}

mainform::~mainform() = default;

bool mainform::Init(const QVariantList& args) {
    QVariantList rows;
    for (const UtilityItem& item : kUtilityItems) {
        rows.append(QVariant(
            QVariantList{QString::fromUtf8(item.listText), QString::fromUtf8(item.description),
                         QString::fromUtf8(item.method), QString::fromUtf8(item.button)}));
    }
    m_list->setAItems(rows);
    if (!ui::qelformtop::Init(args)) return false;

    engine::Result<QVariant> caption =
        framework::resolvePath(framework::kGoApp + QStringLiteral(".cCaption"));
    setWindowTitle(caption ? caption->toString() : QStringLiteral("Kestrine Utilities"));

    m_names = makeProgramNames();
    m_ws = std::make_unique<Workspace>(workspace(), *m_names, QDir::currentPath().toStdString());
    m_ws->caption = windowTitle().toStdString();
    m_ws->mainTitle = framework::mainWindowCaption().toStdString();
    m_ws->setSearchPath(programSearchPath());
    m_reindexer = std::make_unique<Reindexer>(
        *m_ws,
        [](const std::optional<std::string>& runDir) {
            auto* type =
                qobject_cast<SetApplicationType*>(framework::globalObject(framework::kOAppType));
            return !type || type->OKToReindex(runDir ? QVariant(QString::fromStdString(*runDir))
                                                     : QVariant());
        },
        [] { return makeReindexProgress(); }, OperationRoutines(*this));

    UserFileOperations::Hooks hooks;
    hooks.packFlagGiven = [] {
        QObject* app = framework::globalObject(framework::kGoApp);
        engine::Result<QVariant> u =
            app ? framework::callMethod(app, QStringLiteral("GetParameter"), {QStringLiteral("u")})
                : engine::Result<QVariant>(QVariant());
        return u && u->toInt() == 1;
    };
    hooks.calculateCustomFields = [this] {
        if (framework::hasMethod(this, QStringLiteral("CalculateCustomFields"))) {
            (void)framework::callMethod(this, QStringLiteral("CalculateCustomFields"));
        }
    };
    hooks.buildAside = [this](const std::string& table, const std::string& stagedDbf,
                              const std::map<std::string, std::string>& staged) {
        return m_reindexer->BuildAside(table, stagedDbf, staged);
    };
    hooks.icon = QStringLiteral("../graphics/vy_util.ico");
    m_userFiles = std::make_unique<UserFileOperations>(*m_ws, OperationRoutines(*this), hooks);
    // What an interrupted restore, pack or backup left is settled first.
    m_userFiles->RecoverUserFiles();

    m_list->SetValue(1);
    return true;
}

Workspace& mainform::operationsWorkspace() { return *m_ws; }

void mainform::selectionChanged() {
    const int row = m_list->listIndex();
    if (row < 1 || row > static_cast<int>(kUtilityItems.size())) return;
    const UtilityItem& item = kUtilityItems[static_cast<std::size_t>(row - 1)];
    m_description->SetValue(QString::fromUtf8(item.description));
    m_ok->setText(QString::fromUtf8(item.button));
}

void mainform::runSelected() {
    const int row = m_list->listIndex();
    if (row < 1 || row > static_cast<int>(kUtilityItems.size())) return;
    const UtilityItem& item = kUtilityItems[static_cast<std::size_t>(row - 1)];
    const QString method = QString::fromUtf8(item.method);
    if (!framework::hasMethod(this, method)) {
        framework::reportNotAvailable(QString::fromUtf8(item.listText), windowTitle());
        return;
    }
    engine::Result<QVariant> done = framework::callMethod(this, method);
    if (!done) {
        platform::messageService().messageBox(QString::fromStdString(done.error().message),
                                              static_cast<int>(platform::Icon::Information),
                                              windowTitle());
    }
}

void mainform::prepareWorkspace() {
    m_ws->caption = windowTitle().toStdString();
    m_ws->setSearchPath(programSearchPath());
}

void mainform::Reindex() {
    prepareWorkspace();
    m_reindexer->Reindex();
}

void mainform::CheckPortfolios() {
    prepareWorkspace();
    errors::Routine r = OperationRoutines(*this).method(QStringLiteral("CheckPortfolios"));
    utility::CheckPortfolios(*m_ws, r);
}

void mainform::SetWeeklyDate(const QVariant& tcDateString) {
    prepareWorkspace();
    errors::Routine r = OperationRoutines(*this).method(QStringLiteral("SetWeeklyDate"));
    utility::SetWeeklyDate(*m_ws, r, tcDateString);
}

void mainform::LoadPredefinedData() {
    prepareWorkspace();
    errors::Routine r = OperationRoutines(*this).method(QStringLiteral("LoadPredefinedData"));
    utility::LoadPredefinedData(*m_ws, r, [this] { CalculateCustomFields(); });
}

void mainform::CalculateCustomFields() {
    errors::Routine r = OperationRoutines(*this).method(QStringLiteral("CalculateCustomFields"));
    utility::CalculateCustomFields(r);
}

void mainform::BackupUserFiles() {
    m_ws->caption = windowTitle().toStdString();
    m_userFiles->BackupUserFiles();
}

void mainform::BackupUserFilesAutomated() { m_userFiles->BackupUserFilesAutomated(); }

void mainform::RestoreUserFiles() {
    m_ws->caption = windowTitle().toStdString();
    m_ws->setSearchPath(programSearchPath());
    m_userFiles->RestoreUserFiles();
}

void mainform::Pack() {
    m_ws->caption = windowTitle().toStdString();
    m_ws->setSearchPath(programSearchPath());
    m_userFiles->Pack();
}

void mainform::VerifyFiles() {
    m_ws->caption = windowTitle().toStdString();
    m_ws->setSearchPath(programSearchPath());
    const std::vector<std::string> problems = m_reindexer->Verify();
    for (const std::string& p : problems) reportProblem("mainform.VerifyFiles", p);
    if (!problems.empty()) framework::noteOperationFailed();
}

void mainform::ReindexIndividualFile(const QString& tcFile) {
    m_reindexer->ReindexIndividualFile(tcFile.toStdString());
}

void mainform::ReindexDisplay() { m_reindexer->ReindexDisplay(); }

void mainform::ReindexCleanup() { m_reindexer->ReindexCleanup(); }

QString mainform::cReindexExact() const {
    return QString::fromStdString(m_reindexer ? m_reindexer->cReindexExact : std::string());
}
QString mainform::cReindexDeleted() const {
    return QString::fromStdString(m_reindexer ? m_reindexer->cReindexDeleted : std::string());
}
QString mainform::cReindexUnique() const {
    return QString::fromStdString(m_reindexer ? m_reindexer->cReindexUnique : std::string());
}
QObject* mainform::cReindexDisplayWindow() const {
    return m_reindexer ? dynamic_cast<QObject*>(m_reindexer->cReindexDisplayWindow()) : nullptr;
}

}  // namespace utility

using utility::mainform;
KES_REGISTER_CLASS(mainform, "KestrineUtilities");
