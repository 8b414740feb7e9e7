#include "screening/app/main_toolbar.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QToolButton>
#include <algorithm>

#include "engine/index/index.h"
#include "engine/query/query.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "framework/expr_resolver.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/workspace_access.h"
#include "screening/app/pictures.h"
#include "screening/app/program_windows.h"
#include "screening/app/table_read.h"

namespace screening {

KES_REGISTER_CLASS(MainToolBar, "KestrineBaseClass");

namespace {

struct ListSource {
    const char* table;
    const char* nameField;
    const char* keyField;
    const char* tag;
    const char* first;
    const char* tipPrefix;
};

const ListSource& sourceOf(ToolbarList::Kind kind) {
    static const ListSource portfolio{"PRTFLIO", "PORTFOLIO", "PFID",
                                      "PFID",    "None",      "Current portfolio: "};
    static const ListSource screen{"SCRNHD", "SCRNNAME", "SCRNID",
                                   "SCRNID", "None",     "Current screen: "};
    static const ListSource view{"USRPTS", "NAME", "RPTID", "RPTID", "Standard", "Current view: "};
    switch (kind) {
        case ToolbarList::Kind::Portfolio:
            return portfolio;
        case ToolbarList::Kind::Screen:
            return screen;
        case ToolbarList::Kind::View:
            break;
    }
    return view;
}

QObject* application() { return framework::globalObject(QStringLiteral("oApp")); }

QObject* currentNotebook() {
    QObject* app = application();
    return app ? framework::toObject(app->property("oCurrentForm")) : nullptr;
}

bool notebooksOpen() {
    QObject* app = application();
    return app && app->property("lNotebooksOpen").toBool();
}

void callOnApp(const char* method, const QVariantList& args = {}) {
    if (QObject* app = application()) {
        (void)framework::callMethod(app, QString::fromLatin1(method), args);
    }
}

// KEY as a key of a table whose text is in CODEPAGE (error 11 when it cannot be one).
engine::Result<engine::Value> keyValue(const QVariant& key, int codepage) {
    if (key.metaType().id() == QMetaType::QString) return framework::toValue(key, codepage);
    return engine::Value::num(key.toDouble());
}

}  // namespace

// ---- the lists

ToolbarList::ToolbarList(MainToolBar* toolbar, Kind kind)
    : ui::qelcombobox(toolbar), m_toolbar(toolbar), m_kind(kind) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] { updateTip(); });
    connect(this, &QComboBox::activated, this, [this](int index) { choose(index); });
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    updateTip();
}

void ToolbarList::Requery(const QVariant& tlAddTemporaryScreen) {
    const ListSource& source = sourceOf(m_kind);
    engine::Session& session = m_toolbar->workspace();
    if (session.settings().path.empty()) {
        session.settings().path = framework::currentWorkspace().settings().path;
    }
    struct Item {
        QString text;
        QVariant number;
        QString key;
        bool enabled = true;
    };
    std::vector<Item> items;
    int nameWidth = 30;
    TableUse table(session, source.table, true);
    if (engine::WorkArea* area = table.area()) {
        engine::Table& records = area->table();
        const int nameIndex = records.fieldIndex(source.nameField);
        if (nameIndex >= 0) nameWidth = records.fields()[static_cast<size_t>(nameIndex)].length;
        if (nameIndex >= 0 && records.fieldIndex(source.keyField) >= 0) {
            // The names in order without regard to case, records of equal names as stored.
            const std::string alias = area->alias() + '.';
            engine::query::Select query;
            query.from = area->alias();
            query.columns = {{"NAME", alias + source.nameField}, {"KEY", alias + source.keyField}};
            if (records.fieldIndex("INCOMPLETE") >= 0) {
                query.columns.push_back({"INCOMPLETE", alias + "INCOMPLETE"});
            }
            query.orderBy = {{"UPPER(" + alias + source.nameField + ")"}};
            QueryScope scope(session);
            (void)readQuery(session, query, [&](const engine::Table& row) {
                const QString name = textField(row, "NAME");
                items.push_back({name, fieldValue(row, "KEY"), name.toUpper(),
                                 !logicalField(row, "INCOMPLETE")});
            });
        }
        (void)area->goTop();
    }
    items.insert(items.begin(), Item{QString::fromLatin1(source.first), 0, QString()});
    m_temporaryScreen = false;
    if (m_kind == Kind::Screen && tlAddTemporaryScreen.toBool()) {
        if (QObject* notebook = currentNotebook()) {
            items.push_back({notebook->property("cScreen").toString(),
                             notebook->property("nScreen"), QString(), false});
            m_temporaryScreen = true;
        }
    }
    QVariantList rows;
    for (const Item& item : items) rows << QVariant(QVariantList{item.text, item.number, item.key});
    setAItems(rows);
    if (auto* model = qobject_cast<QStandardItemModel*>(this->model())) {
        for (int row = 0; row < static_cast<int>(items.size()); ++row) {
            if (QStandardItem* entry = model->item(row)) {
                entry->setEnabled(items[static_cast<size_t>(row)].enabled);
            }
        }
    }
    QFont normal = font();
    normal.setBold(false);
    normal.setItalic(false);
    m_columnWidth = nameWidth * QFontMetrics(normal).averageCharWidth() + 3;
    setMinimumContentsLength(0);
    setFixedWidth(m_columnWidth + 24);  // and the drop-down arrow
    updateTip();
}

bool ToolbarList::itemEnabled(int index) const {
    auto* model = qobject_cast<QStandardItemModel*>(this->model());
    QStandardItem* entry = model ? model->item(index) : nullptr;
    return entry && entry->isEnabled();
}

void ToolbarList::showText(const QString& text) {
    if (text.isEmpty()) {
        setCurrentIndex(-1);
        updateTip();
        return;
    }
    int found = findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (found < 0) found = findText(text.trimmed(), Qt::MatchStartsWith);
    setCurrentIndex(found);
    updateTip();
}

void ToolbarList::Refresh() {
    QObject* notebook = currentNotebook();
    if (!notebook || !notebooksOpen()) {
        showText(QString());
        return;
    }
    const ListSource& source = sourceOf(m_kind);
    engine::Session& session = m_toolbar->workspace();
    const char* numberProperty = m_kind == Kind::Portfolio ? "nPortfolio"
                                 : m_kind == Kind::Screen  ? "nScreen"
                                                           : "nView";
    const QVariant number = notebook->property(numberProperty);
    if (m_kind == Kind::Screen && number.metaType().id() != QMetaType::QString &&
        number.toDouble() == -1) {
        Requery(true);
        const QString name = notebook->property("cScreen").toString();
        setCurrentIndex(count() - 1);
        if (currentText() != name) showText(name);
        updateTip();
        return;
    }
    // Another notebook's unsaved screen is not offered any more.
    if (m_temporaryScreen) Requery(false);
    QString shown = QString::fromLatin1(source.first);
    if (!noKey(number)) {
        TableUse table(session, source.table, true);
        if (engine::WorkArea* area = table.area()) {
            const auto key = keyValue(number, area->table().textCodepage());
            if (key && engine::index::seek(*area, *key, source.tag).ok() && area->found()) {
                shown = textField(area->table(), source.nameField);
            }
        }
    }
    // The item of that record (names may repeat: the number decides where it can).
    for (int row = 0; row < static_cast<int>(aItems().size()); ++row) {
        const QVariantList item = ui::rowOf(aItems()[row]);
        if (item.value(0).toString() == shown &&
            (shown == QLatin1String(source.first) || item.value(1) == number)) {
            setCurrentIndex(row);
            updateTip();
            return;
        }
    }
    showText(shown);
}

void ToolbarList::choose(int index) {
    if (index < 0 || index >= static_cast<int>(aItems().size())) return;
    const QVariant number = ui::rowOf(aItems()[index]).value(1);
    QObject* notebook = currentNotebook();
    if (notebook) {
        QObject* app = application();
        if (m_kind == Kind::View) {
            (void)framework::callMethod(notebook, QStringLiteral("ViewApply"), {number});
        } else {
            const QVariantList args = m_kind == Kind::Portfolio ? QVariantList{number, QVariant()}
                                                                : QVariantList{QVariant(), number};
            engine::Result<QVariant> applied =
                framework::callMethod(notebook, QStringLiteral("ScreenApply"), args);
            if (applied && applied.value().toDouble() > 0 && app) {
                QObject* editor = framework::toObject(app->property("oScreenEditor"));
                if (m_kind == Kind::Portfolio && editor && editor->property("Visible").toBool()) {
                    (void)framework::callMethod(editor, QStringLiteral("Activate"));
                    (void)framework::callMethod(editor, QStringLiteral("BlankAllCount"));
                }
                QObject* dialog = framework::toObject(app->property("oDialog"));
                if (dialog && framework::className(dialog).compare(QStringLiteral("ReportList"),
                                                                   Qt::CaseInsensitive) == 0) {
                    (void)framework::callMethod(dialog, QStringLiteral("SetActiveCompanyHeader"));
                }
            }
        }
    }
    Refresh();
}

void ToolbarList::showPopup() {
    if (!notebooksOpen()) return;
    ui::qelcombobox::showPopup();
}

void ToolbarList::updateTip() {
    setToolTip(currentIndex() < 0
                   ? QString()
                   : QString::fromLatin1(sourceOf(m_kind).tipPrefix) + currentText().trimmed());
}

// ---- the toolbar

MainToolBar::MainToolBar(QWidget* parent) : ui::qeltoolbar(parent) {
    ensurePictures();
    setObjectName(QStringLiteral("MainToolBar"));
    setWindowTitle(QStringLiteral("Kestrine"));
    setMovable(false);
    setFloatable(false);
}

bool MainToolBar::Init(const QVariantList& args) {
    workspace().settings().deleted = true;
    if (!qeltoolbar::Init(args)) return false;
    auto addButton = [this](const char* name, const char* picture, const char* tip,
                            std::function<void()> action) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(QIcon(picturePath(picture)));
        button->setToolTip(QString::fromLatin1(tip));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [action] { action(); });
        addWidget(button)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
    };
    auto addSeparatorNamed = [this](const char* name) {
        addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    auto addLabel = [this](const char* name, const char* caption) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setObjectName(QString::fromLatin1(name));
        label->setContentsMargins(4, 0, 4, 0);
        addWidget(label);
    };
    addButton("cmdNew", "newnotebook.bmp", "Opens a new (default) notebook",
              [] { callOnApp("OpenNewNotebook"); });
    addSeparatorNamed("sep01");
    addButton("cmdFind", "findcompany.bmp", "Finds a company in the current notebook", [] {
        if (QObject* notebook = currentNotebook()) {
            (void)framework::callMethod(notebook, QStringLiteral("FindRecord"));
        }
    });
    addSeparatorNamed("sep02");
    addButton("cmdPortfolio", "portfolio.bmp", "Opens the portfolio editor",
              [] { callOnApp("OpenPortfolioEditor"); });
    addButton("cmdScreen", "screen.bmp", "Opens the screen editor",
              [] { callOnApp("OpenScreenEditor"); });
    addButton("cmdView", "views.bmp", "Opens the view editor", [] { callOnApp("OpenViewEditor"); });
    addButton("cmdUDF", "udf.bmp", "Opens the custom field editor",
              [] { callOnApp("OpenUDFEditor"); });
    addSeparatorNamed("sep03");
    addButton("cmdPrint", "printreport.bmp", "",
              [] { callOnApp("OpenDialog", {QStringLiteral("ReportList")}); });
    addSeparatorNamed("sep04");
    addLabel("lblPortfolio", "Portfolio:");
    m_portfolio = new ToolbarList(this, ToolbarList::Kind::Portfolio);
    m_portfolio->setObjectName(QStringLiteral("cboPortfolio"));
    addWidget(m_portfolio);
    addSeparatorNamed("sep05");
    addLabel("lblScreen", "Screen:");
    m_screen = new ToolbarList(this, ToolbarList::Kind::Screen);
    m_screen->setObjectName(QStringLiteral("cboScreen"));
    addWidget(m_screen);
    addSeparatorNamed("sep06");
    addLabel("lblView", "View:");
    m_view = new ToolbarList(this, ToolbarList::Kind::View);
    m_view->setObjectName(QStringLiteral("cboView"));
    addWidget(m_view);
    for (ToolbarList* list : {m_portfolio, m_screen, m_view}) list->Requery();
    if (auto* main = qobject_cast<QMainWindow*>(framework::mainWindow())) {
        main->addToolBar(Qt::TopToolBarArea, this);
    }
    return true;
}

void MainToolBar::Show() { show(); }

void MainToolBar::Refresh() {
    for (ToolbarList* list : {m_portfolio, m_screen, m_view}) list->Refresh();
}

ToolbarList* MainToolBar::list(ToolbarList::Kind kind) const {
    switch (kind) {
        case ToolbarList::Kind::Portfolio:
            return m_portfolio;
        case ToolbarList::Kind::Screen:
            return m_screen;
        case ToolbarList::Kind::View:
            break;
    }
    return m_view;
}

QToolButton* MainToolBar::button(const QString& name) const {
    return findChild<QToolButton*>(name);
}

}  // namespace screening
