#include "screening/app/program_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include "engine/index/index.h"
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
#include "screening/app/table_read.h"
#include "screening/app/window_arrangement.h"
#include "screening/app/window_menu.h"
#include "statements/routine.h"
#include "ui/grid.h"
#include "ui/main_window.h"
#include "ui/simple_controls.h"

namespace screening {

KES_REGISTER_CLASS(notebook_stock, "notebooks");
KES_REGISTER_CLASS(portfolio, "editors");
KES_REGISTER_CLASS(screen, "editors");
KES_REGISTER_CLASS(view, "editors");
KES_REGISTER_CLASS(udf, "editors");
KES_REGISTER_CLASS(ReportList, "reports");
KES_REGISTER_CLASS(qelCalculator, "calculator");
KES_REGISTER_CLASS(qelCommonControls, "commoncontrols");
KES_REGISTER_CLASS(qelCrystalReport, "reportbaseclass");

namespace {

const QString kOApp = QStringLiteral("oApp");
constexpr char kCompanies[] = "Companies";

void callOnApp(const char* method, const QVariantList& args = {}) {
    if (QObject* application = framework::globalObject(kOApp)) {
        (void)framework::callMethod(application, QString::fromLatin1(method), args);
    }
}

// KEY as a key of a table whose text is in CODEPAGE (error 11 when it cannot be one).
engine::Result<engine::Value> keyValue(const QVariant& key, int codepage) {
    if (key.metaType().id() == QMetaType::QString) return framework::toValue(key, codepage);
    return engine::Value::num(key.toDouble());
}

// Whether KEY is found in the table open under ALIAS by TAG (the record pointer moves there).
bool onFile(engine::Session& session, const char* alias, const char* tag, const QVariant& key) {
    engine::WorkArea* area = session.findAlias(alias);
    if (!area || !area->used()) return false;
    const auto value = keyValue(key, area->table().textCodepage());
    if (!value || !engine::index::seek(*area, *value, tag).ok()) return false;
    return area->found();
}

}  // namespace

void showAtSize(ui::qelform& form, QSize size) {
    const bool opening = form.parentWidget() == nullptr;
    form.qelform::Show();
    QWidget* frame = form.parentWidget() ? form.parentWidget() : &form;
    const QSize border =
        frame == &form ? QSize()
                       : QSize(frame->width() - form.width(), frame->height() - form.height());
    frame->setMinimumSize(0, 0);
    frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    frame->resize(size + border.expandedTo(QSize(0, 0)));
    // A window opened after others does not hide the one before it.
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    if (opening && sub && sub->mdiArea()) {
        placeAfterLast(*sub->mdiArea(), *sub);
        if (auto* main = qobject_cast<ui::MainWindow*>(framework::mainWindow())) main->fitForm(sub);
    }
}

bool noKey(const QVariant& key) {
    if (!key.isValid() || key.isNull()) return true;
    if (key.metaType().id() == QMetaType::QString) return key.toString().trimmed().isEmpty();
    if (key.metaType().id() == QMetaType::Bool) return true;
    return key.toDouble() == 0;
}

// ---- the stock notebook

notebook_stock::notebook_stock(QWidget* parent) : qelform(parent) {
    m_windowType = kModeless;
    m_lAttachDataEnvironment = true;
    m_cDataEnvironment = QStringLiteral("envNotebook");
    m_heading = new ui::qellabel(this);
    m_heading->setObjectName(QStringLiteral("lblPortfolio"));
    m_grid = new ui::qelgrid(this);
    m_grid->setObjectName(QStringLiteral("grdCompanies"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addWidget(m_heading);
    layout->addWidget(m_grid, 1);
    resize(520, 360);
}

bool notebook_stock::Init(const QVariantList& args) {
    auto given = [&](int i) {
        const QVariant value = args.value(i);
        return noKey(value) ? QVariant(0) : value;
    };
    m_nView = given(0);
    m_nScreen = given(1);
    m_nPortfolio = given(2);
    m_nProject = given(3);
    int row = 0;
    if (QObject* application = framework::globalObject(kOApp)) {
        row = application->property("nCurrentInstance").toInt();
    }
    setWindowTitle(QStringLiteral("Stock Notebook %1").arg(row));
    if (!qelform::Init(args)) return false;
    setNBorderStyle(3);  // sizable
    if (workspace().settings().path.empty()) {
        workspace().settings().path = framework::currentWorkspace().settings().path;
    }
    engine::index::installIndexSupport();
    const std::vector<engine::FieldSpec> fields = {
        {"COMPANY_ID", 'C', 8}, {"TICKER", 'C', 6}, {"COMPANY", 'C', 30}};
    if (!workspace().createCursor(kCompanies, fields)) return false;
    for (auto [field, caption, width] :
         {std::tuple{"TICKER", "Ticker", 70}, std::tuple{"COMPANY", "Company Name", 260},
          std::tuple{"COMPANY_ID", "Key", 80}}) {
        ui::qelColumn* column = m_grid->addColumn(QStringLiteral("col") + QLatin1String(field),
                                                  QString::fromLatin1(caption));
        column->setControlSource(QString::fromLatin1(field));
        column->setReadOnly(true);
        column->setWidth(width);
    }
    fillCompanies();
    m_grid->setRecordSource(QString::fromLatin1(kCompanies));
    return true;
}

void notebook_stock::fillCompanies() {
    engine::Session& session = workspace();
    engine::WorkArea* list = session.findAlias(kCompanies);
    engine::WorkArea* companies = session.findAlias("VY_CI");
    if (!list || !companies || !companies->used()) return;
    errors::Routine routine(*this, QStringLiteral("FillCompanies"));
    if (!KES_RUN(routine, list->zap())) return;
    auto append = [&](engine::Table& company) {
        engine::Table& out = list->table();
        if (!KES_RUN(routine, out.appendBlank())) return false;
        for (const char* field : {"COMPANY_ID", "TICKER", "COMPANY"}) {
            engine::Result<engine::Value> value = company.value(field);
            if (value && !KES_RUN(routine, out.setValue(field, value.value()))) return false;
        }
        return true;
    };
    QString heading = QStringLiteral("All companies");
    if (noKey(m_nPortfolio)) {
        (void)forEachRecord(companies->table(), [&] { return append(companies->table()); });
    } else if (TableUse entries(session, "PFCOMP", true); entries.area()) {
        // The portfolios' entries are not part of the notebook's environment.
        engine::WorkArea* members = entries.area();
        if (onFile(session, "PRTFLIO", "PFID", m_nPortfolio)) {
            heading = QStringLiteral("Portfolio: ") +
                      textField(session.findAlias("PRTFLIO")->table(), "PORTFOLIO").trimmed();
        }
        const QString wanted = m_nPortfolio.toString().trimmed();
        std::vector<QVariant> keys;
        (void)forEachRecord(members->table(), [&] {
            if (textField(members->table(), "PFID").trimmed() == wanted) {
                keys.push_back(fieldValue(members->table(), "COMPANY_ID"));
            }
            return true;
        });
        // Companies no longer tracked are not active: they are left out.
        for (const QVariant& key : keys) {
            if (onFile(session, "VY_CI", "COMPANY_ID", key) && !append(companies->table())) break;
        }
    }
    if (!noKey(m_nScreen) && !m_cScreen.isEmpty())
        heading += QStringLiteral(" - Screen: ") + m_cScreen;
    m_heading->setText(heading);
    (void)list->goTop();
}

int notebook_stock::companyCount() const {
    auto* self = const_cast<notebook_stock*>(this);
    engine::WorkArea* list = self->workspace().findAlias(kCompanies);
    return list && list->used() ? static_cast<int>(list->table().recordCount()) : 0;
}

void notebook_stock::Show() { showAtSize(*this, QSize(520, 360)); }

void notebook_stock::Refresh() { m_grid->Refresh(); }

QString notebook_stock::CurrentCompany() {
    engine::WorkArea* list = workspace().findAlias(kCompanies);
    if (!list || !list->used() || list->eof()) return {};
    return fieldValue(list->table(), "COMPANY_ID").toString();
}

void notebook_stock::FindRecord() {
    QObject* made = framework::createObject(QStringLiteral("KestrineBaseClass,findcompany"),
                                            {CurrentCompany()});
    auto* finder = qobject_cast<ui::qelform*>(made);
    if (!finder) {
        delete made;
        return;
    }
    const QPointer<ui::qelform> guard = finder;
    finder->Show();
    if (!guard) return;
    if (guard->property("lSuccess").toBool()) {
        const QString key = guard->GetValue().toString();
        engine::WorkArea* list = workspace().findAlias(kCompanies);
        if (list && list->used()) {
            (void)forEachRecord(list->table(), [&] {
                return fieldValue(list->table(), "COMPANY_ID").toString() != key.trimmed();
            });
            (void)list->go(list->table().recno());
            m_grid->Refresh();
        }
    }
    guard->Release();
}

int notebook_stock::ScreenApply(const QVariant& portfolio, const QVariant& screen) {
    engine::Session& session = workspace();
    if (portfolio.isValid() && !noKey(portfolio) && !onFile(session, "PRTFLIO", "PFID", portfolio))
        return 0;
    QString screenName;
    if (screen.isValid() && !noKey(screen) && screen.toDouble() != -1) {
        TableUse screens(session, "SCRNHD", true);
        if (!screens.area() || !onFile(session, "SCRNHD", "SCRNID", screen)) return 0;
        screenName = textField(screens.area()->table(), "SCRNNAME").trimmed();
    }
    if (portfolio.isValid()) m_nPortfolio = noKey(portfolio) ? QVariant(0) : portfolio;
    if (screen.isValid()) {
        m_nScreen = noKey(screen) ? QVariant(0) : screen;
        if (screen.toDouble() != -1) m_cScreen = screenName;
    }
    fillCompanies();
    m_grid->Refresh();
    return 1;
}

int notebook_stock::ViewApply(const QVariant& view) {
    m_nView = noKey(view) ? QVariant(0) : view;
    return 1;
}

int notebook_stock::GetAllActiveCompaniesName(QVariantList& taCompanies) {
    taCompanies.clear();
    engine::WorkArea* list = workspace().findAlias(kCompanies);
    if (!list || !list->used()) return 0;
    const std::uint32_t at = list->eof() ? 0 : list->recno();
    (void)forEachRecord(list->table(), [&] {
        taCompanies << QVariant(QVariantList{fieldValue(list->table(), "COMPANY_ID"),
                                             fieldValue(list->table(), "TICKER"),
                                             fieldValue(list->table(), "COMPANY")});
        return true;
    });
    if (at > 0) (void)list->go(at);
    return static_cast<int>(taCompanies.size());
}

void notebook_stock::closeEvent(QCloseEvent* event) {
    qelform::closeEvent(event);
    if (!event->isAccepted()) return;
    if (QObject* application = framework::globalObject(kOApp)) {
        const QVariantList rows = application->property("aNotebooks").toList();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (framework::toObject(rows[i].toList().value(0)) == this) {
                callOnApp("NotebookClose", {static_cast<int>(i + 1)});
                break;
            }
        }
    }
    Release();
}

// ---- editors, report list, calculator

EditorStandin::EditorStandin(const QString& caption, bool fieldPicker)
    : m_label(new ui::qellabel(this)) {
    Q_UNUSED(fieldPicker);
    m_windowType = kModeless;
    setWindowTitle(caption);
    setObjectName(caption.simplified().remove(u' '));
    m_label->setObjectName(QStringLiteral("lblOpenedOn"));
    m_label->setGeometry(10, 10, 330, 40);
    resize(350, 120);
}

void EditorStandin::Show() { showAtSize(*this, QSize(350, 120)); }

void EditorStandin::Open(const QString& tcName) {
    m_cOpenedOn = tcName;
    m_label->setText(QStringLiteral("Opened on: \"%1\"").arg(tcName));
    Show();
}

void EditorStandin::RequeryName(const QVariant& tcName, const QVariant& tcNewName) {
    ++m_nRequeryName;
    m_label->setText(
        QStringLiteral("Renamed \"%1\" to \"%2\"").arg(tcName.toString(), tcNewName.toString()));
}

void screen::Activate() {
    if (!isVisible()) return;
    (void)screening::RaiseWindow(objectName());
}

ReportList::ReportList(QWidget* parent) : qelform(parent), m_label(new ui::qellabel(this)) {
    m_windowType = kModeless;
    setWindowTitle(QStringLiteral("Reports"));
    setObjectName(QStringLiteral("ReportList"));
    m_label->setGeometry(10, 10, 330, 40);
    m_label->setText(QStringLiteral("No report chosen."));
    resize(350, 120);
}

void ReportList::Show() { showAtSize(*this, QSize(350, 120)); }

void ReportList::SetActiveCompanyHeader() {
    ++m_nCompanyHeader;
    m_label->setText(
        QStringLiteral("Companies of the current notebook (%1)").arg(m_nCompanyHeader));
}

qelCalculator::qelCalculator(QWidget* parent) : qelform(parent) {
    m_windowType = kModeless;
    setWindowTitle(QStringLiteral("Calculator"));
    auto* label = new ui::qellabel(this);
    label->setGeometry(10, 10, 230, 40);
    label->setText(QStringLiteral("Calculator"));
    resize(250, 90);
}

void qelCalculator::Show() { showAtSize(*this, QSize(250, 90)); }

// ---- routines

bool RaiseWindow(const QString& name) {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) return false;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName().compare(wanted, Qt::CaseInsensitive) != 0) continue;
        // A minimised window comes back at its size first, then to the front.
        if (auto* frame = qobject_cast<QMdiSubWindow*>(widget->parentWidget())) {
            if (frame->isMinimized()) frame->showNormal();
            frame->show();
            if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
            frame->raise();
        } else {
            if (widget->isMinimized()) widget->showNormal();
            widget->show();
            widget->raise();
            widget->activateWindow();
        }
        return true;
    }
    return false;
}

namespace {

std::function<void(bool)>& exitAction() {
    static std::function<void(bool)> action;
    return action;
}

QAction* addCall(QMenu* menu, const QString& text, const char* method,
                 const QVariantList& args = {}) {
    QAction* action = menu->addAction(text);
    QObject::connect(action, &QAction::triggered, action,
                     [method, args] { callOnApp(method, args); });
    return action;
}

void buildMainMenu() {
    auto* main = qobject_cast<QMainWindow*>(framework::mainWindow());
    if (!main) return;
    // The bar's present menus step aside (the application object put them back at the end).
    QMenuBar* bar = main->menuBar();
    for (QAction* action : bar->actions()) bar->removeAction(action);
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    addCall(file, QStringLiteral("&New Notebook"), "OpenNewNotebook");
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    QObject::connect(exit, &QAction::triggered, exit, [] { (void)framework::runShutdownHook(); });
    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    addCall(tools, QStringLiteral("&Portfolios..."), "OpenPortfolioEditor");
    addCall(tools, QStringLiteral("&Screens..."), "OpenScreenEditor");
    addCall(tools, QStringLiteral("&Views..."), "OpenViewEditor");
    addCall(tools, QStringLiteral("&Custom Fields..."), "OpenUDFEditor");
    tools->addSeparator();
    addCall(tools, QStringLiteral("&Reports..."), "OpenDialog", {QStringLiteral("ReportList")});
    addCall(tools, QStringLiteral("C&alculator"), "OpenCalculator");
    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    window->setObjectName(QStringLiteral("Window"));
    // The menu's own entries are numbered below 0, the notebooks' from the count on.
    QAction* cascade = window->addAction(QStringLiteral("&Cascade"));
    cascade->setProperty(kBarNumber, -1);
    QObject::connect(cascade, &QAction::triggered, cascade, [main] {
        if (auto* area = qobject_cast<QMdiArea*>(main->centralWidget())) cascadeWindows(*area);
    });
    QAction* tile = window->addAction(QStringLiteral("&Tile"));
    tile->setProperty(kBarNumber, -2);
    QObject::connect(tile, &QAction::triggered, tile, [main] {
        if (auto* area = qobject_cast<QMdiArea*>(main->centralWidget())) tileWindows(*area);
    });
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    // A bar made after the window was shown stays hidden until it is shown itself.
    bar->show();
    QAction* about = help->addAction(QStringLiteral("&About Kestrine Professional..."));
    QObject::connect(about, &QAction::triggered, about, [] {
        QObject* made = framework::createObject(QStringLiteral("KestrineBaseClass,about"));
        auto* window = qobject_cast<ui::qelform*>(made);
        if (!window) {
            delete made;
            return;
        }
        const QPointer<ui::qelform> guard = window;
        window->Show();
        if (guard) guard->Release();
    });
}

}  // namespace

void installProgramRoutines(std::function<void(bool)> onExit) {
    exitAction() = std::move(onExit);
    framework::registerProcedure(QStringLiteral("main"), [](const QVariantList&) {
        buildMainMenu();
        return QVariant(true);
    });
    framework::registerProcedure(QStringLiteral("RaiseWindow"), [](const QVariantList& args) {
        return QVariant(RaiseWindow(args.value(0).toString()));
    });
    framework::registerProcedure(framework::kExitApplication, [](const QVariantList& args) {
        if (exitAction()) exitAction()(args.value(0).toBool());
        return QVariant(true);
    });
}

void removeProgramRoutines() {
    framework::unregisterProcedure(QStringLiteral("main"));
    framework::unregisterProcedure(QStringLiteral("RaiseWindow"));
    framework::unregisterProcedure(framework::kExitApplication);
    exitAction() = nullptr;
}

}  // namespace screening
