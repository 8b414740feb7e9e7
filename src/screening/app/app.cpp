#include "screening/app/app.h"

#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <memory>

#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "framework/expr_resolver.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/workspace_access.h"
#include "platform/message_service.h"
#include "screening/app/field_list.h"
#include "screening/app/notebook_scan.h"
#include "screening/app/window_menu.h"
#include "statements/routine.h"
#include "statements/variant_kinds.h"
#include "ui/main_window.h"

namespace screening {

KES_REGISTER_CLASS(app, "KestrineBaseClass");

namespace {

using errors::isNumber;
using errors::isText;

// The hourglass for the length of a call, through the utility library's pointer guard, created by
// class name (nothing when the program does not carry that library).
constexpr int kHourglassPointer = 11;
std::unique_ptr<QObject> hourglassPointer() {
    return std::unique_ptr<QObject>(
        framework::createObject(QStringLiteral("setmousepointer"), {kHourglassPointer}));
}

QMainWindow* mainWindow() { return qobject_cast<QMainWindow*>(framework::mainWindow()); }

// The value of expression text TEXT as shown text ("" when it does not evaluate to text).
QString evaluatedText(const QString& text) {
    if (text.trimmed().isEmpty()) return {};
    engine::Result<QVariant> value = framework::evaluateWithObjects(text);
    return value ? value.value().toString() : QString();
}

void showError(const QString& text) {
    platform::messageService().messageBox({text, QStringLiteral("Error")});
}

bool developmentLayout() {
    engine::Result<QVariant> develop = framework::resolvePath(QStringLiteral("oAppType.lDevelop"));
    return develop && develop.value().toBool();
}

}  // namespace

app::app(QObject* parent) : framework::qelapplication(parent) {
    m_cCopyrightMessage =
        QStringLiteral("\"Kestrine Professional 3.6 - Copyright Quorvel. All rights reserved.\"");
    m_cDataWeeklyMessage = QStringLiteral("\"\"");
}

bool app::Init(const QVariantList& args) {
    Q_UNUSED(args);
    // The open SETUP table's monthly data date.
    engine::Session& session = framework::currentWorkspace();
    if (engine::WorkArea* setup = session.findAlias("SETUP"); setup && setup->used()) {
        engine::Result<engine::Value> date = setup->table().value("MONTHDATE");
        if (date) m_dDataMonthly = framework::fromValue(date.value()).toDate();
    }
    const QString monthly =
        m_dDataMonthly.isValid()
            ? QStringLiteral("{^%1}").arg(m_dDataMonthly.toString(QStringLiteral("yyyy-MM-dd")))
            : QStringLiteral("{}");
    m_cDataMonthlyMessage =
        QStringLiteral("\"Monthly data as of \" + DTOC(%1) + \".\"").arg(monthly);

    // 1. The shutdown handler.
    m_cCurrShutDown = framework::shutdownHook();
    m_currShutDownArgs = framework::shutdownHookArguments();
    framework::setShutdownHook(framework::kExitApplication, {!developmentLayout()});
    // 2. The status-bar message.
    m_cCurrMessage = platform::messageService().currentStatusMessage();
    platform::messageService().statusMessage(statusLine(*this));
    // 3. The notebook rows.
    m_aNotebooks.assign(1, NotebookRow{});
    m_oCurrentForm = nullptr;
    // 4. The menu bar's menus, put back at the end.
    if (QMainWindow* main = mainWindow()) {
        if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget())) {
            for (QAction* action : bar->actions()) m_savedMenus << action;
        }
    }
    m_initialised = true;
    // 5, 6. The managers.
    m_oCommonControls = framework::createObject(QStringLiteral("commoncontrols,qelCommonControls"));
    if (!m_oCommonControls) {
        showError(QStringLiteral("Common Controls Manager did not initialize properly."));
        return false;
    }
    m_oCommonControls->setParent(this);
    m_oPrintManager = framework::createObject(QStringLiteral("reportbaseclass,qelCrystalReport"));
    if (!m_oPrintManager) {
        showError(QStringLiteral("Print Manager did not initialize properly."));
        return false;
    }
    m_oPrintManager->setParent(this);
    return true;
}

app::~app() {
    if (!m_initialised) return;
    // 1. The menu bar.
    if (QMainWindow* main = mainWindow()) {
        if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget())) {
            for (QAction* action : bar->actions()) bar->removeAction(action);
            for (const QPointer<QAction>& action : m_savedMenus) {
                if (action) bar->addAction(action.data());
            }
        }
    }
    // 2. The status-bar message.
    platform::messageService().statusMessage(m_cCurrMessage.isEmpty() ? QString() : m_cCurrMessage);
    // 3. The toolbar.
    if (m_oToolbar) {
        if (framework::hasMethod(m_oToolbar, QStringLiteral("Release"))) {
            (void)framework::callMethod(m_oToolbar, QStringLiteral("Release"));
        }
        delete m_oToolbar.data();
    }
    // 4. The shutdown handler.
    if (m_cCurrShutDown.isEmpty()) {
        framework::clearShutdownHook();
    } else {
        framework::setShutdownHook(m_cCurrShutDown, m_currShutDownArgs);
    }
}

QString statusLine(const app& application) {
    return evaluatedText(application.property("cCopyrightMessage").toString()) + u' ' +
           evaluatedText(application.property("cDataMonthlyMessage").toString()) + u' ' +
           evaluatedText(application.property("cDataWeeklyMessage").toString());
}

QVariantList app::aNotebooks() const {
    QVariantList rows;
    for (const NotebookRow& row : m_aNotebooks) {
        rows << QVariant(
            QVariantList{row.notebook ? QVariant::fromValue<QObject*>(row.notebook) : QVariant(),
                         row.caption, row.name, row.column4, row.column5});
    }
    return rows;
}

void app::callIfThere(QObject* object, const char* method, const QVariantList& args) {
    const QString name = QString::fromLatin1(method);
    if (object && framework::hasMethod(object, name)) {
        (void)framework::callMethod(object, name, args);
    }
}

// ---- menu and toolbar

void app::ShowMenu() { (void)framework::callProcedure(QStringLiteral("main")); }

void app::ShowToolbar() {
    if (!m_oToolbar) {
        m_oToolbar = framework::createObject(QStringLiteral("KestrineBaseClass,MainToolBar"));
    }
    callIfThere(m_oToolbar, "Show");
}

void app::refreshToolbar() { callIfThere(m_oToolbar, "Refresh"); }

void app::requeryToolbarList(const char* list) {
    if (!m_oToolbar) return;
    callIfThere(framework::member(m_oToolbar, QString::fromLatin1(list)), "Requery");
}

QString app::toolbarText(const char* list, const QString& otherwise) const {
    if (!m_lNotebooksOpen || !m_oToolbar) return otherwise;
    QObject* combo = framework::member(m_oToolbar, QString::fromLatin1(list));
    return combo ? combo->property("currentText").toString().trimmed() : otherwise;
}

void app::UpdatePortfolioDisplays(const QVariant& tcName, const QVariant& tcNewName) {
    requeryToolbarList("cboPortfolio");
    refreshToolbar();
    callIfThere(m_oPortfolioEditor, "RequeryName", {tcName, tcNewName});
}

void app::UpdateScreenDisplays(const QVariant& tcName, const QVariant& tcNewName) {
    requeryToolbarList("cboScreen");
    refreshToolbar();
    callIfThere(m_oScreenEditor, "RequeryName", {tcName, tcNewName});
}

void app::UpdateViewDisplays(const QVariant& tcName, const QVariant& tcNewName) {
    requeryToolbarList("cboView");
    refreshToolbar();
    callIfThere(m_oViewEditor, "RequeryName", {tcName, tcNewName});
}

void app::UpdateUDFDisplays(const QVariant& tcName, const QVariant& tcNewName) {
    LoadFieldArray();
    if (m_oUDFEditor) {
        callIfThere(m_oUDFEditor, "RequeryName", {tcName, tcNewName});
        callIfThere(m_oUDFEditor, "RequeryFieldPicker");
    }
    callIfThere(m_oScreenEditor, "RequeryFieldPicker");
    callIfThere(m_oViewEditor, "RequeryFieldPicker");
}

void app::AddFormToMenu(const QString& tcName, const QString& tcCaption) {
    if (QMenu* popup = windowPopup()) addWindowEntry(*popup, tcName, tcCaption);
}

void app::RemoveFormFromMenu(const QString& tcCaption) {
    // Always compared exactly: with a prefix, closing "Stock Notebook 1" could take the entry of
    // "Stock Notebook 12", found first from the end.
    if (QMenu* popup = windowPopup()) removeWindowEntry(*popup, tcCaption, true);
}

// ---- editors

void app::openEditor(QPointer<QObject>& editor, const char* className, const QString& startName) {
    if (!editor) {
        editor =
            framework::createObject(QStringLiteral("editors,") + QString::fromLatin1(className));
        if (!editor) return;
    }
    if (editor->property("Visible").toBool()) {
        (void)framework::callProcedure(QStringLiteral("RaiseWindow"), {editor->objectName()});
    } else {
        callIfThere(editor, "Open", {startName});
    }
}

void app::OpenPortfolioEditor() {
    openEditor(m_oPortfolioEditor, "portfolio",
               toolbarText("cboPortfolio", QStringLiteral("None")));
}

void app::OpenScreenEditor() {
    openEditor(m_oScreenEditor, "screen", toolbarText("cboScreen", QStringLiteral("None")));
}

void app::OpenViewEditor() {
    openEditor(m_oViewEditor, "view", toolbarText("cboView", QStringLiteral("Standard")));
}

void app::OpenUDFEditor() { openEditor(m_oUDFEditor, "udf", QString()); }

// ---- notebooks

bool app::evaluateOver(errors::Routine& routine, const QString& text, QObject* notebook,
                       QVariant& value) {
    bool evaluated = false;
    const bool goesOn = routine.run(__LINE__, text, [&]() -> engine::Status {
        engine::Result<QVariant> result = evaluateWithNotebook(text, notebook);
        if (!result) return result.status();
        value = std::move(result).value();
        evaluated = true;
        return {};
    });
    return goesOn && evaluated;
}

void app::ScanNotebooksFor(const QVariant& tcLogicalExpression, QVariantList& taForms) {
    const bool always = errors::isNullOrEmpty(tcLogicalExpression);
    if (!always && !isText(tcLogicalExpression)) return;
    errors::Routine routine(*this, QStringLiteral("ScanNotebooksFor"));
    const QPointer<QObject> current = m_oCurrentForm;
    taForms = {false};
    bool first = true;
    const QString condition = tcLogicalExpression.toString();
    const std::vector<NotebookRow> rows = m_aNotebooks;  // conditions may open or close notebooks
    for (const NotebookRow& row : rows) {
        QObject* candidate = row.notebook.data();
        if (!candidate) continue;
        bool meets = always;
        if (!always) {
            QVariant value;
            // A condition must answer a logical value (.NULL. does not meet it); one that fails
            // is an error of this routine, and the notebook does not meet it.
            const bool evaluated = routine.run(__LINE__, condition, [&]() -> engine::Status {
                engine::Result<QVariant> result = evaluateWithNotebook(condition, candidate);
                if (!result) return result.status();
                value = std::move(result).value();
                if (value.isValid() && value.metaType().id() != QMetaType::Bool) {
                    return engine::makeError(engine::err::kDataTypeMismatch);
                }
                return {};
            });
            if (routine.abandoned()) break;
            meets = evaluated && value.metaType().id() == QMetaType::Bool && value.toBool();
        }
        if (!meets) continue;
        const QVariant hit = QVariant::fromValue<QObject*>(candidate);
        if (first) {
            taForms[0] = hit;
            first = false;
        } else {
            taForms << hit;
        }
    }
    restoreCurrent(current);
}

QVariantList app::ScanNotebooksFor(const QVariant& tcLogicalExpression) {
    QVariantList forms{false};
    ScanNotebooksFor(tcLogicalExpression, forms);
    return forms;
}

void app::ApplyToNotebooks(const QVariant& tcMethodToApply, const QVariant& tcLogicalExpression) {
    if (!isText(tcMethodToApply) || tcMethodToApply.toString().trimmed().isEmpty()) return;
    errors::Routine routine(*this, QStringLiteral("ApplyToNotebooks"));
    const QPointer<QObject> current = m_oCurrentForm;
    QVariantList forms{false};
    ScanNotebooksFor(tcLogicalExpression, forms);
    if (!routine.abandoned() && framework::toObject(forms.value(0))) {
        const QString call = kLoNotebook + tcMethodToApply.toString().trimmed();
        for (const QVariant& form : forms) {
            // Only a notebook still open: an earlier call may have ended one.
            QObject* notebook = framework::toObject(form);
            if (!isOpenNotebook(notebook)) continue;
            QVariant ignored;
            (void)evaluateOver(routine, call, notebook, ignored);
            if (routine.abandoned()) break;
        }
    }
    restoreCurrent(current);
}

void app::OpenNewNotebook() {
    NotebookOpen(QStringLiteral("stock"), 0, 0, 0, 0);
    refreshToolbar();
}

void app::NotebookOpen(const QVariant& tcNotebookType, const QVariant& tnView,
                       const QVariant& tnScreen, const QVariant& tnPortfolio,
                       const QVariant& tnProject) {
    const auto hourglass = hourglassPointer();
    if (!isText(tcNotebookType) || tcNotebookType.toString().trimmed().isEmpty()) return;
    const QString className = QStringLiteral("notebook_") + tcNotebookType.toString().trimmed();
    auto numberOr0 = [](const QVariant& value) {
        if (errors::hasNumberType(value)) return value;  // a null number too
        return QVariant(0);
    };
    // Notebook keys may be the table's own key texts as well as numbers.
    auto keyOr0 = [&](const QVariant& value) {
        if (isText(value) && !value.toString().trimmed().isEmpty()) return value;
        return numberOr0(value);
    };
    m_nCurrentInstance = m_nCurrentInstance == 0 ? 1 : static_cast<int>(m_aNotebooks.size()) + 1;
    QObject* notebook = framework::createObject(
        className, {keyOr0(tnView), keyOr0(tnScreen), keyOr0(tnPortfolio), keyOr0(tnProject)});
    if (!notebook) {
        --m_nCurrentInstance;
        return;
    }
    const QString name =
        QStringLiteral("Notebook_%1_%2").arg(m_nCurrentInstance).arg(++m_generatedNames);
    notebook->setObjectName(name);
    if (m_aNotebooks.size() < static_cast<size_t>(m_nCurrentInstance)) {
        m_aNotebooks.resize(static_cast<size_t>(m_nCurrentInstance));
    }
    NotebookRow& row = m_aNotebooks[static_cast<size_t>(m_nCurrentInstance - 1)];
    const QString caption = notebook->property("Caption").toString();
    row = {notebook, caption, name, {}, {}};
    row.registered = true;
    row.activated = ++m_activations;
    m_lNotebooksOpen = true;
    AddFormToMenu(name, caption);
    watchNotebook(notebook, static_cast<size_t>(m_nCurrentInstance - 1));
    m_oCurrentForm = notebook;
    callIfThere(notebook, "Show");
    callIfThere(notebook, "Refresh");
    refreshToolbar();
}

void app::NotebookClose(const QVariant& tnNotebookNumber) {
    if (!isNumber(tnNotebookNumber)) return;
    const double number = tnNotebookNumber.toDouble();
    if (number < 1 || number > static_cast<double>(m_aNotebooks.size()) ||
        number != static_cast<int>(number)) {
        return;
    }
    unregisterRow(static_cast<size_t>(number) - 1);
}

void app::unregisterRow(size_t index) {
    if (index >= m_aNotebooks.size() || !m_aNotebooks[index].registered) return;
    NotebookRow& row = m_aNotebooks[index];
    QObject* notebook = row.notebook.data();  // null once it is being destroyed
    const QString caption = row.caption.toString();
    if (notebook) notebook->removeEventFilter(this);
    row = NotebookRow{};
    RemoveFormFromMenu(caption);
    m_lNotebooksOpen = false;
    for (const NotebookRow& other : m_aNotebooks) {
        if (other.registered && other.notebook) m_lNotebooksOpen = true;
    }
    // The notebook in front takes over when the current one ends.
    if (!m_oCurrentForm || m_oCurrentForm == notebook) m_oCurrentForm = notebookInFront();
    refreshToolbar();
}

void app::restoreCurrent(QObject* form) {
    if (!form || m_oCurrentForm == form) return;
    m_oCurrentForm = form;
    refreshToolbar();  // it may have followed a notebook a condition brought forward
}

bool app::isOpenNotebook(const QObject* notebook) const {
    if (!notebook) return false;
    for (const NotebookRow& row : m_aNotebooks) {
        if (row.registered && row.notebook == notebook) return true;
    }
    return false;
}

QObject* app::notebookInFront() const {
    if (m_watchedArea) {
        if (QMdiSubWindow* active = m_watchedArea->activeSubWindow()) {
            if (isOpenNotebook(active->widget())) return active->widget();
        }
    }
    const NotebookRow* latest = nullptr;
    for (const NotebookRow& row : m_aNotebooks) {
        if (!row.registered || !row.notebook) continue;
        if (!latest || row.activated > latest->activated) latest = &row;
    }
    return latest ? latest->notebook.data() : nullptr;
}

void app::notebookActivated(QObject* form) {
    for (NotebookRow& row : m_aNotebooks) {
        if (!row.registered || row.notebook != form) continue;
        row.activated = ++m_activations;
        if (m_oCurrentForm != form) {
            m_oCurrentForm = form;
            refreshToolbar();
        }
        return;
    }
}

void app::watchNotebook(QObject* notebook, size_t index) {
    // However the notebook ends, its row goes with it (once: a row already unregistered stays).
    connect(notebook, &QObject::destroyed, this, [this, index] { unregisterRow(index); });
    // A notebook in a window of its own is brought forward as a window; one inside the main
    // window as its active child.
    if (notebook->isWidgetType()) notebook->installEventFilter(this);
    watchArea();
}

void app::watchArea() {
    auto* main = qobject_cast<ui::MainWindow*>(framework::mainWindow());
    QMdiArea* area = main ? main->area() : nullptr;
    if (!area || area == m_watchedArea) return;
    if (m_watchedArea) disconnect(m_watchedArea, nullptr, this, nullptr);
    m_watchedArea = area;
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* frame) {
        if (frame && frame->widget()) notebookActivated(frame->widget());
    });
}

bool app::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate) notebookActivated(watched);
    return framework::qelapplication::eventFilter(watched, event);
}

// ---- field list, custom fields, dialogs, calculator

void app::LoadFieldArray() {
    engine::Result<QVariantList> rows = loadFieldList(framework::currentWorkspace());
    m_aFieldList = rows ? rows.value() : QVariantList();
}

void app::CalculateCustomFields(const QVariant& tcUdfno, const QVariant& tlCalculateBranch) {
    QObject* window = framework::createObject(
        QStringLiteral("KestrineBaseClass,CalculateCustomFields"), {tcUdfno, tlCalculateBranch});
    if (!window) return;
    const QPointer<QObject> guard = window;
    callIfThere(window, "Show");
    if (guard) {
        if (framework::hasMethod(guard, QStringLiteral("Release"))) {
            callIfThere(guard, "Release");
        } else {
            delete guard.data();
        }
    }
}

void app::OpenDialog(const QVariant& tcDialog) {
    if (m_oDialog) return;
    if (!isText(tcDialog) || tcDialog.toString().trimmed().isEmpty()) return;
    m_oDialog = framework::createObject(tcDialog.toString().trimmed());
    callIfThere(m_oDialog, "Show");
}

void app::OpenCalculator() {
    m_oCalculator = framework::createObject(QStringLiteral("calculator,qelCalculator"));
    callIfThere(m_oCalculator, "Show");
}

}  // namespace screening
