// The screening application core on a sample installation, inside a real main window: the
// editors' field list from the dictionary, the toolbar's three lists, the company finder and the
// stand-in notebook.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/test_application.h"
#include "framework/workspace_access.h"
#include "platform/scripted_message_service.h"
#include "sample/directories.h"
#include "sample/scratch_installation.h"
#include "screening/app/app.h"
#include "screening/app/findcompany.h"
#include "screening/app/main_toolbar.h"
#include "screening/app/program_windows.h"
#include "screening/app/test_notebook.h"
#include "screening/app/window_menu.h"
#include "statements/runtime.h"
#include "ui/main_window.h"

namespace screeningdata {

// oAppType as the catalogue and the windows read it.
class AppTypeStub : public sample::AppDirectories {
    Q_OBJECT
    Q_PROPERTY(bool lDevelop MEMBER lDevelop)
public:
    bool lDevelop = false;
};

}  // namespace screeningdata

namespace {

namespace fs = std::filesystem;
using screening::ToolbarList;
using screening::testing::notebook_test;

const std::string& templateInstallation() {
    sample::InstallationOptions options;
    options.companies = 120;
    options.seed = 5;
    return sample::scratchInstallation(
        "kes_screening_template", options, [](const engine::Status& s) {
            ADD_FAILURE() << "sample installation: " << s.error().message;
        });
}

// Column COLUMN of each row, trimmed (names come padded to their field's width, as stored).
QStringList texts(const QVariantList& rows, int column) {
    QStringList out;
    for (const QVariant& row : rows) out << row.toList().value(column).toString().trimmed();
    return out;
}

int rowOf(const ToolbarList* list, const char* name) {
    return static_cast<int>(texts(list->aItems(), 0).indexOf(QString::fromLatin1(name)));
}

class ScreeningData : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        errors::runtime().resetForTest();
        ui::setModalWaitEnabled(false);
        engine::index::installIndexSupport();
        notebook_test::reset();
        m_home = sample::copyInstallation(
            templateInstallation(),
            std::string("kes_screening_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_type.setHome(m_home);
        framework::setGlobalObject(framework::kOAppType, &m_type);
        m_session.settings().path =
            m_home + "/static," + m_home + "/dbfs," + m_home + "/user," + m_home + "/datadict";
        m_session.settings().exclusive = false;
        framework::setCurrentWorkspace([this] { return &m_session; });
        m_main = std::make_unique<ui::MainWindow>();
        m_main->resize(1000, 700);
        m_main->show();
        auto service = std::make_unique<platform::ScriptedMessageService>();
        m_service = service.get();
        m_previous = platform::setMessageService(std::move(service));
        screening::installProgramRoutines([](bool) {});
    }
    void TearDown() override {
        framework::releaseGlobal(QStringLiteral("oApp"));
        notebook_test::destroyAll();
        m_app.reset();
        m_main.reset();
        screening::removeProgramRoutines();
        framework::clearShutdownHook();
        platform::setMessageService(std::move(m_previous));
        (void)m_session.closeAll();
        framework::setCurrentWorkspace({});
        framework::releaseGlobal(framework::kOAppType);
        errors::runtime().resetForTest();
        std::error_code ec;
        fs::remove_all(m_home, ec);
    }

    // Changes table NAME of the installation before the program starts.
    void edit(const char* name, const std::function<void(engine::Table&)>& change) {
        engine::Session session(engine::Session::Kind::Private);
        session.settings().path = m_session.settings().path;
        engine::UseOptions options;
        options.exclusive = 1;
        engine::Result<engine::WorkArea*> area = session.use(name, options);
        ASSERT_TRUE(area.ok()) << name;
        change(area.value()->table());
        (void)session.closeAll();
    }
    static void appendPortfolio(engine::Table& table, const char* id, const char* name) {
        ASSERT_TRUE(table.appendBlank().ok());
        ASSERT_TRUE(table.setValue("PFID", engine::Value::character(id)).ok());
        ASSERT_TRUE(table.setValue("PORTFOLIO", engine::Value::character(name)).ok());
    }
    // Deletes the records whose FIELD (trimmed) is VALUE.
    static void deleteWhere(engine::Table& table, const char* field, const std::string& value) {
        for (std::uint32_t r = 1; r <= table.recordCount(); ++r) {
            ASSERT_TRUE(table.goTo(r).ok());
            std::string text = table.value(field).value().text;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            if (text == value) {
                ASSERT_TRUE(table.deleteRecord().ok());
            }
        }
    }

    // oApp with its menu and toolbar.
    void start() {
        m_app.reset(qobject_cast<screening::app*>(
            framework::createObject(QStringLiteral("KestrineBaseClass,app"))));
        ASSERT_NE(m_app, nullptr);
        framework::setGlobalObject(QStringLiteral("oApp"), m_app.get());
        m_app->ShowMenu();
        m_app->ShowToolbar();
        m_toolbar = qobject_cast<screening::MainToolBar*>(m_app->oToolbar());
        ASSERT_NE(m_toolbar, nullptr);
    }
    ToolbarList* list(ToolbarList::Kind kind) const { return m_toolbar->list(kind); }
    QStringList shown() const {
        return {list(ToolbarList::Kind::Portfolio)->currentText().trimmed(),
                list(ToolbarList::Kind::Screen)->currentText().trimmed(),
                list(ToolbarList::Kind::View)->currentText().trimmed()};
    }
    QStringList tips() const {
        return {list(ToolbarList::Kind::Portfolio)->toolTip(),
                list(ToolbarList::Kind::Screen)->toolTip(),
                list(ToolbarList::Kind::View)->toolTip()};
    }
    notebook_test* openTestNotebook(const QVariant& view, const QVariant& screen,
                                    const QVariant& portfolio) {
        m_app->NotebookOpen(QStringLiteral("test"), view, screen, portfolio, 0);
        m_app->oToolbar()->metaObject();  // the toolbar is there
        auto* notebook = qobject_cast<notebook_test*>(m_app->oCurrentForm());
        EXPECT_NE(notebook, nullptr);
        if (notebook) (void)framework::callMethod(m_toolbar, QStringLiteral("Refresh"));
        return notebook;
    }

    std::string m_home;
    screeningdata::AppTypeStub m_type;
    engine::Session m_session{engine::Session::Kind::Private};
    std::unique_ptr<ui::MainWindow> m_main;
    platform::ScriptedMessageService* m_service = nullptr;
    std::unique_ptr<platform::MessageService> m_previous;
    std::unique_ptr<screening::app> m_app;
    QPointer<screening::MainToolBar> m_toolbar;
};

// ---- the field list

TEST_F(ScreeningData, FieldListHasTheFixedRowsThenEachTableHeadedAndItsDescribedFields) {
    edit("DATADICT", [](engine::Table& t) {
        // A field without description is not offered.
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            ASSERT_TRUE(t.goTo(r).ok());
            if (t.value("FILE").value().text.starts_with("VY_CI ") &&
                t.value("FIELD_NAME").value().text.starts_with("STATE")) {
                ASSERT_TRUE(t.setValue("FIELD_DESC", engine::Value::character("")).ok());
            }
        }
    });
    start();
    m_app->LoadFieldArray();
    const QVariantList rows = m_app->aFieldList();
    ASSERT_GT(rows.size(), 20);
    const QVariantList fixed[] = {
        {"AVERAGES", "", "AVERAGES", "", "Averages", false, false},
        {"AVERAGES", "UNIVERSAL", "AVERAGES", "N", "Universal", false, false},
        {"MEDIANS", "", "MEDIANS", "", "Medians", false, false},
        {"MEDIANS", "SECTOR", "MEDIANS", "N", "Sector", false, false},
        {"MEDIANS", "INDUSTRY", "MEDIANS", "N", "Industry", false, false},
        {"MEDIANS", "UNIVERSAL", "MEDIANS", "N", "Universal", false, false},
    };
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rows[i].toList(), fixed[i]) << "fixed row " << i;

    // The sector and industry group medians, then the company tables.
    const QString pad = QString(40 - QStringLiteral("Sector medians").size(), u' ');
    const QVariantList expected[] = {
        {"VY_MGAVG", "", "", "", "Sector medians", "SECTOR MEDIANS" + pad, 1},
        {"VY_MGAVG", "PB", "VY_MGAVG.PB", "Numeric", "Median price to book",
         "SECTOR MEDIANS" + pad + "MEDIAN PRICE TO BOOK", 1},
        {"VY_MGAVG", "PE", "VY_MGAVG.PE", "Numeric", "Median price to earnings",
         "SECTOR MEDIANS" + pad + "MEDIAN PRICE TO EARNINGS", 1},
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[6 + i].toList(), expected[i]) << "row " << 6 + i;
    EXPECT_EQ(rows[9].toList().value(0).toString(), QStringLiteral("VY_MGAV2"));
    EXPECT_EQ(rows[9].toList().value(6).toInt(), 2);

    QString table;
    int lastGroup = 0;
    QString lastKey;
    QStringList headings;
    for (qsizetype i = 6; i < rows.size(); ++i) {
        const QVariantList row = rows[i].toList();
        ASSERT_EQ(row.size(), 7);
        const QString field = row[1].toString();
        const int group = row[6].toInt();
        EXPECT_GE(group, lastGroup);
        if (group == lastGroup) {
            EXPECT_GE(row[5].toString(), lastKey) << "row " << i;
        }
        lastGroup = group;
        lastKey = row[5].toString();
        if (field.isEmpty()) {
            EXPECT_TRUE(row[3].toString().isEmpty());  // headings: no field, no type
            table = row[0].toString();
            if (group == 3) headings << row[4].toString().toUpper();
            continue;
        }
        EXPECT_EQ(row[0].toString(), table) << "a field follows its table's heading";
        EXPECT_EQ(row[2].toString(), table + u'.' + field);
        EXPECT_FALSE(row[4].toString().isEmpty());
        EXPECT_NE(field, QString::fromLatin1(group == 3 ? "COMPANY_ID" : "INDCODE"))
            << table.toStdString();
        EXPECT_FALSE(table == QLatin1String("VY_CI") && field == QLatin1String("STATE"));
    }
    EXPECT_GT(headings.size(), 10);
    QStringList sorted = headings;
    sorted.sort();
    EXPECT_EQ(headings, sorted);
    EXPECT_TRUE(texts(rows, 2).contains(QStringLiteral("VY_CI.TICKER")));
}

TEST_F(ScreeningData, FieldListLeavesOutDeletedRowsWhateverSetDeletedAndLeavesTheSessionAsItWas) {
    edit("DATADICT", [](engine::Table& t) {
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            ASSERT_TRUE(t.goTo(r).ok());
            if (t.value("FILE").value().text.starts_with("VY_MGAVG ") &&
                t.value("FIELD_NAME").value().text.starts_with("PE ")) {
                ASSERT_TRUE(t.deleteRecord().ok());
            }
        }
    });
    edit("FILEMAST", [](engine::Table& t) { deleteWhere(t, "FILE", "VY_CI"); });
    start();
    m_session.settings().deleted = false;
    ASSERT_TRUE(m_session.select(7).ok());
    const std::size_t open = m_session.usedAreas().size();
    m_app->LoadFieldArray();
    const QVariantList rows = m_app->aFieldList();
    ASSERT_GT(rows.size(), 20);
    const QStringList names = texts(rows, 2);
    EXPECT_TRUE(names.contains(QStringLiteral("VY_MGAVG.PB")));
    EXPECT_FALSE(names.contains(QStringLiteral("VY_MGAVG.PE"))) << "a deleted field";
    EXPECT_FALSE(texts(rows, 0).contains(QStringLiteral("VY_CI"))) << "a deleted table";
    EXPECT_FALSE(m_session.settings().deleted);
    EXPECT_EQ(m_session.selected(), 7);
    EXPECT_EQ(m_session.usedAreas().size(), open) << "nothing left open";
}

TEST_F(ScreeningData, FieldListOfADictionaryWithoutRowsIsEmpty) {
    edit("FILEMAST", [](engine::Table& t) { ASSERT_TRUE(t.zap().ok()); });
    start();
    m_app->LoadFieldArray();
    EXPECT_TRUE(m_app->aFieldList().isEmpty());
}

// ---- the toolbar

TEST_F(ScreeningData, ListsAreSortedWithoutCaseLeaveOutDeletedRecordsAndDisableIncompleteScreens) {
    edit("PRTFLIO", [](engine::Table& t) {
        appendPortfolio(t, "PF0009", "growth Picks");
        appendPortfolio(t, "PF0010", "alpha");
        deleteWhere(t, "PORTFOLIO", "Income");
    });
    edit("USRPTS", [](engine::Table& t) { deleteWhere(t, "NAME", "Valuation"); });
    start();
    const ToolbarList* portfolios = list(ToolbarList::Kind::Portfolio);
    EXPECT_EQ(texts(portfolios->aItems(), 0),
              (QStringList{"None", "alpha", "Growth picks", "growth Picks", "Retirement",
                           "Small caps", "Watch list"}));
    EXPECT_EQ(texts(portfolios->aItems(), 1),
              (QStringList{"0", "PF0010", "PF0001", "PF0009", "PF0004", "PF0005", "PF0003"}));
    EXPECT_EQ(texts(portfolios->aItems(), 2).value(0), QString());
    EXPECT_EQ(texts(portfolios->aItems(), 2).value(2), QStringLiteral("GROWTH PICKS"));

    const ToolbarList* screens = list(ToolbarList::Kind::Screen);
    EXPECT_EQ(texts(screens->aItems(), 0),
              (QStringList{"None", "High yield", "Low PE growth", "Momentum"}));
    const bool enabled[] = {true, true, true, false};  // Momentum is not finished
    for (int i = 0; i < 4; ++i) EXPECT_EQ(screens->itemEnabled(i), enabled[i]) << i;

    EXPECT_EQ(texts(list(ToolbarList::Kind::View)->aItems(), 0),
              (QStringList{"Standard", "Growth", "Overview"}));
    QFont normal = portfolios->font();
    normal.setBold(false);
    EXPECT_EQ(portfolios->columnWidth(), 30 * QFontMetrics(normal).averageCharWidth() + 3);
}

TEST_F(ScreeningData, AnEmptyPortfolioTableGivesTheSingleItemNone) {
    edit("PRTFLIO", [](engine::Table& t) { ASSERT_TRUE(t.zap().ok()); });
    start();
    EXPECT_EQ(texts(list(ToolbarList::Kind::Portfolio)->aItems(), 0), QStringList{"None"});
}

TEST_F(ScreeningData, WithoutNotebooksTheListsShowNothingAndDoNotOpenButTheButtonsWork) {
    start();
    EXPECT_EQ(shown(), (QStringList{"", "", ""}));
    EXPECT_EQ(tips(), (QStringList{"", "", ""}));
    for (auto kind :
         {ToolbarList::Kind::Portfolio, ToolbarList::Kind::Screen, ToolbarList::Kind::View}) {
        list(kind)->showPopup();
        EXPECT_FALSE(list(kind)->view()->isVisible());
    }
    m_toolbar->button(QStringLiteral("cmdFind"))->click();  // nothing to find in
    struct Case {
        const char* button;
        const char* editor;
        const char* startName;
    };
    for (const Case& c :
         {Case{"cmdPortfolio", "oPortfolioEditor", "None"},
          Case{"cmdScreen", "oScreenEditor", "None"}, Case{"cmdView", "oViewEditor", "Standard"},
          Case{"cmdUDF", "oUDFEditor", ""}}) {
        QToolButton* button = m_toolbar->button(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        EXPECT_FALSE(button->icon().isNull()) << c.button;
        EXPECT_TRUE(button->text().isEmpty());
        button->click();
        QObject* editor = framework::toObject(m_app->property(c.editor));
        ASSERT_NE(editor, nullptr) << c.editor;
        EXPECT_EQ(editor->property("cOpenedOn").toString(), QString::fromLatin1(c.startName));
    }
    m_toolbar->button(QStringLiteral("cmdPrint"))->click();
    ASSERT_NE(m_app->oDialog(), nullptr);
    EXPECT_EQ(framework::className(m_app->oDialog()), QStringLiteral("ReportList"));
    m_toolbar->button(QStringLiteral("cmdNew"))->click();
    EXPECT_TRUE(m_app->lNotebooksOpen());
    EXPECT_EQ(framework::className(m_app->oCurrentForm()), QStringLiteral("notebook_stock"));
    EXPECT_EQ(shown(), (QStringList{"None", "None", "Standard"}));
}

TEST_F(ScreeningData, ListsShowTheCurrentNotebooksChoices) {
    start();
    struct Case {
        QVariant view, screen, portfolio;
        const char* screenName;
        QStringList shown;
    };
    const Case cases[] = {
        {2,
         QStringLiteral("SC0001"),
         QStringLiteral("PF0003"),
         "",
         {"Watch list", "Low PE growth", "Growth"}},
        {0, 0, 0, "", {"None", "None", "Standard"}},
        // Numbers not on file (a deleted or unknown record).
        {77, QStringLiteral("SC0099"), QStringLiteral("PF0099"), "", {"None", "None", "Standard"}},
        // An unsaved screen: its name, at the end of the screen list.
        {1,
         -1,
         QStringLiteral("PF0001"),
         "My unsaved screen",
         {"Growth picks", "My unsaved screen", "Overview"}},
    };
    for (const Case& c : cases) {
        notebook_test::nextCaption() = QStringLiteral("Notebook");
        m_app->NotebookOpen(QStringLiteral("test"), c.view, c.screen, c.portfolio, 0);
        auto* notebook = qobject_cast<notebook_test*>(m_app->oCurrentForm());
        ASSERT_NE(notebook, nullptr);
        notebook->setProperty("cScreen", QString::fromLatin1(c.screenName));
        m_toolbar->Refresh();
        EXPECT_EQ(shown(), c.shown) << c.shown.join(u',').toStdString();
        EXPECT_EQ(tips(),
                  (QStringList{"Current portfolio: " + c.shown[0], "Current screen: " + c.shown[1],
                               "Current view: " + c.shown[2]}));
    }
    const ToolbarList* screens = list(ToolbarList::Kind::Screen);
    EXPECT_EQ(texts(screens->aItems(), 0).last(), QStringLiteral("My unsaved screen"));
    EXPECT_FALSE(screens->itemEnabled(screens->count() - 1));
    // Shown for a notebook with a saved screen, the list no longer offers the unsaved one.
    QPointer<QObject> unsaved = m_app->oCurrentForm();
    m_app->setOCurrentForm(framework::toObject(m_app->aNotebooks().value(0).toList().value(0)));
    m_toolbar->Refresh();
    EXPECT_EQ(texts(screens->aItems(), 0).last(), QStringLiteral("Momentum"));
    EXPECT_EQ(shown().value(1), QStringLiteral("Low PE growth"));
    m_app->setOCurrentForm(unsaved);
    m_toolbar->Refresh();

    // The editors start on what the toolbar shows while notebooks are open.
    m_app->OpenPortfolioEditor();
    m_app->OpenScreenEditor();
    m_app->OpenViewEditor();
    EXPECT_EQ(m_app->oPortfolioEditor()->property("cOpenedOn").toString(),
              QStringLiteral("Growth picks"));
    EXPECT_EQ(m_app->oScreenEditor()->property("cOpenedOn").toString(),
              QStringLiteral("My unsaved screen"));
    EXPECT_EQ(m_app->oViewEditor()->property("cOpenedOn").toString(), QStringLiteral("Overview"));

    // Closing the last notebook blanks the lists; closing one of two does not.
    for (int row = 1; row <= 3; ++row) m_app->NotebookClose(row);
    EXPECT_TRUE(m_app->lNotebooksOpen());
    m_app->NotebookClose(4);
    EXPECT_FALSE(m_app->lNotebooksOpen());
    EXPECT_EQ(shown(), (QStringList{"", "", ""}));
}

TEST_F(ScreeningData, ChoosingAPortfolioAppliesItAndTellsTheScreenEditorAndReportList) {
    start();
    notebook_test* notebook = openTestNotebook(0, 0, QStringLiteral("PF0003"));
    ASSERT_NE(notebook, nullptr);
    m_app->OpenScreenEditor();
    m_app->OpenDialog(QStringLiteral("ReportList"));
    QObject* editor = m_app->oScreenEditor();
    QObject* reports = m_app->oDialog();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(reports, nullptr);
    ToolbarList* portfolios = list(ToolbarList::Kind::Portfolio);
    const int retirement = rowOf(portfolios, "Retirement");

    notebook_test::screenApplyAnswer() = 0;  // refused: nothing told, the list shows it back
    portfolios->choose(retirement);
    EXPECT_EQ(notebook->property("nPortfolio").toString(), QStringLiteral("PF0003"));
    EXPECT_EQ(portfolios->currentText().trimmed(), QStringLiteral("Watch list"));
    EXPECT_EQ(editor->property("nBlankAllCount").toInt(), 0);
    EXPECT_EQ(reports->property("nCompanyHeader").toInt(), 0);

    notebook_test::screenApplyAnswer() = 1;
    portfolios->choose(retirement);
    EXPECT_EQ(notebook->property("nPortfolio").toString(), QStringLiteral("PF0004"));
    EXPECT_EQ(portfolios->currentText().trimmed(), QStringLiteral("Retirement"));
    EXPECT_EQ(portfolios->toolTip(), QStringLiteral("Current portfolio: Retirement"));
    EXPECT_EQ(editor->property("nBlankAllCount").toInt(), 1);
    EXPECT_EQ(reports->property("nCompanyHeader").toInt(), 1);

    ToolbarList* screens = list(ToolbarList::Kind::Screen);
    screens->choose(rowOf(screens, "High yield"));
    EXPECT_EQ(notebook->property("nScreen").toString(), QStringLiteral("SC0002"));
    EXPECT_EQ(notebook->property("nPortfolio").toString(), QStringLiteral("PF0004"));
    EXPECT_EQ(editor->property("nBlankAllCount").toInt(), 1);  // only for portfolios
    EXPECT_EQ(reports->property("nCompanyHeader").toInt(), 2);

    ToolbarList* views = list(ToolbarList::Kind::View);
    views->choose(rowOf(views, "Valuation"));
    EXPECT_EQ(notebook->property("nView").toInt(), 3);
    EXPECT_EQ(views->currentText().trimmed(), QStringLiteral("Valuation"));
}

// ---- the toolbar as the user drives it

TEST_F(ScreeningData, TheToolbarActsOnTheNotebookTheUserBroughtForward) {
    start();
    for (int i = 0; i < 3; ++i) m_app->OpenNewNotebook();
    auto notebookAt = [this](int row) {
        return qobject_cast<screening::notebook_stock*>(
            framework::toObject(m_app->aNotebooks().value(row - 1).toList().value(0)));
    };
    auto heading = [&](int row) {
        return notebookAt(row)
            ->findChild<QWidget*>(QStringLiteral("lblPortfolio"))
            ->property("text")
            .toString();
    };
    ASSERT_TRUE(notebookAt(1) && notebookAt(2) && notebookAt(3));

    // Window > Stock Notebook 2, with the mouse.
    QMenu* popup = screening::windowPopup();
    ASSERT_NE(popup, nullptr);
    QMenuBar* bar = m_main->menuBar();
    ASSERT_TRUE(bar->isVisible());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(popup->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->isVisible(); }));
    QAction* entry = nullptr;
    for (QAction* action : popup->actions()) {
        if (action->text() == QLatin1String("Stock Notebook 2")) entry = action;
    }
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(entry).center());
    EXPECT_EQ(m_app->oCurrentForm(), notebookAt(2));

    ToolbarList* portfolios = list(ToolbarList::Kind::Portfolio);
    portfolios->choose(rowOf(portfolios, "Income"));
    EXPECT_EQ(heading(2), QStringLiteral("Portfolio: Income"));
    EXPECT_EQ(heading(1), QStringLiteral("All companies"));
    EXPECT_EQ(heading(3), QStringLiteral("All companies"));
    EXPECT_EQ(shown().value(0), QStringLiteral("Income"));

    // Closed by its close box: the notebook in front takes over, and the lists show its choices.
    QPointer<screening::notebook_stock> second = notebookAt(2);
    static_cast<QWidget*>(second->parentWidget())->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(second.isNull());
    QObject* current = m_app->oCurrentForm();
    ASSERT_TRUE(current == notebookAt(1) || current == notebookAt(3));
    EXPECT_EQ(shown().value(0), QStringLiteral("None"));
    portfolios->choose(rowOf(portfolios, "Retirement"));
    EXPECT_EQ(
        current->findChild<QWidget*>(QStringLiteral("lblPortfolio"))->property("text").toString(),
        QStringLiteral("Portfolio: Retirement"));

    // Every notebook released by a text: none is left, the menu and the lists are empty.
    m_app->ApplyToNotebooks(QStringLiteral(".Release()"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m_app->lNotebooksOpen());
    EXPECT_EQ(m_app->oCurrentForm(), nullptr);
    EXPECT_EQ(popup->actions().size(), 2);  // Cascade and Tile
    EXPECT_EQ(shown(), (QStringList{"", "", ""}));
}

// ---- the company finder

TEST_F(ScreeningData, NoFinderWithoutANotebookOrWithoutCompanies) {
    start();
    std::unique_ptr<QObject> finder(
        framework::createObject(QStringLiteral("KestrineBaseClass,findcompany")));
    EXPECT_EQ(finder, nullptr);
    openTestNotebook(0, 0, 0);
    finder.reset(framework::createObject(QStringLiteral("KestrineBaseClass,findcompany")));
    EXPECT_EQ(finder, nullptr);
}

TEST_F(ScreeningData, FinderOrdersByTickerThenByNameWithoutCaseAndSearches) {
    start();
    notebook_test::companies() = {
        QVariantList{"K1", "ZZA", "acme"}, QVariantList{"K2", "BRV", "Bravo"},
        QVariantList{"K3", "AAA", "alpine"}, QVariantList{"K4", "ALP", "Beta"}};
    openTestNotebook(0, 0, 0);
    std::unique_ptr<QObject> made(framework::createObject(
        QStringLiteral("KestrineBaseClass,findcompany"), {QStringLiteral("K2")}));
    auto* finder = qobject_cast<screening::findcompany*>(made.get());
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->windowTitle(), QStringLiteral("Find Stock Issue"));
    EXPECT_NE(finder->workspace().findAlias("VY_CI"), nullptr);  // envFindCompany is attached
    finder->setProperty("WindowType", ui::qelform::kModeless);
    finder->Show();
    ui::controls::qelfindengine* engine = finder->engine();
    EXPECT_EQ(engine->GetValue().toString().trimmed(), QStringLiteral("K2"));  // the initial one

    auto order = [&] {
        QStringList names;
        engine::WorkArea* area = engine->searchArea();
        EXPECT_NE(area, nullptr);
        if (!area) return names;
        const std::uint32_t at = area->recno();
        EXPECT_TRUE(area->goTop().ok());
        while (!area->eof()) {
            names << QString::fromStdString(area->table().value("NAME").value().text).trimmed();
            EXPECT_TRUE(area->skip().ok());
        }
        EXPECT_TRUE(area->go(at).ok());
        return names;
    };
    EXPECT_EQ(order(), (QStringList{"alpine", "Beta", "Bravo", "acme"}));  // by ticker
    engine->SetOrder(2);
    EXPECT_EQ(order(), (QStringList{"acme", "alpine", "Beta", "Bravo"}));
    struct Search {
        const char* typed;
        const char* key;
    };
    for (const Search& s : {Search{"al", "K3"}, Search{"B", "K4"}, Search{"BR", "K2"},
                            Search{"zz", "K2"}}) {  // past the end: the last record
        engine->seekText(QString::fromLatin1(s.typed));
        EXPECT_EQ(engine->GetValue().toString().trimmed(), QString::fromLatin1(s.key)) << s.typed;
    }
    engine->SetOrder(1);
    engine->seekText(QStringLiteral("ALP"));
    finder->Enter();
    EXPECT_TRUE(finder->property("lSuccess").toBool());
    EXPECT_EQ(finder->GetValue().toString().trimmed(), QStringLiteral("K4"));

    const QVariantList columns = engine->property("aColumns").toList();
    EXPECT_EQ(columns, (QVariantList{QVariantList{"Ticker", "Ticker", 52, 5, 5},
                                     QVariantList{"Name", "Company Name", 258, 5, 25}}));
}

// ---- the stand-in notebook

TEST_F(ScreeningData, StockNotebookShowsTheTrackedCompaniesOfItsPortfolio) {
    start();
    // The portfolio's entries, counted here from the tables themselves.
    std::set<std::string> tracked;
    edit("VY_CI", [&](engine::Table& t) {
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            ASSERT_TRUE(t.goTo(r).ok());
            tracked.insert(t.value("COMPANY_ID").value().text);
        }
    });
    int expected = 0;
    edit("PFCOMP", [&](engine::Table& t) {
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            ASSERT_TRUE(t.goTo(r).ok());
            if (t.value("PFID").value().text == "PF0002" &&
                tracked.count(t.value("COMPANY_ID").value().text)) {
                ++expected;
            }
        }
    });
    ASSERT_GT(expected, 0);

    m_app->NotebookOpen(QStringLiteral("stock"), 0, 0, QStringLiteral("PF0002"), 0);
    auto* notebook = qobject_cast<screening::notebook_stock*>(m_app->oCurrentForm());
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->windowTitle(), QStringLiteral("Stock Notebook 1"));
    EXPECT_EQ(notebook->companyCount(), expected);
    QVariantList companies;
    EXPECT_EQ(notebook->GetAllActiveCompaniesName(companies), expected);
    ASSERT_EQ(companies.size(), expected);
    for (const QVariant& row : companies) {
        const QVariantList columns = row.toList();
        ASSERT_EQ(columns.size(), 3);
        EXPECT_FALSE(columns[0].toString().startsWith(u'9'));  // no longer tracked
        EXPECT_FALSE(columns[1].toString().isEmpty());
    }
    EXPECT_EQ(notebook->grid()->model()->rowCount(), expected);
    (void)framework::callMethod(m_toolbar, QStringLiteral("Refresh"));
    EXPECT_EQ(shown().value(0), QStringLiteral("Income"));

    EXPECT_EQ(notebook->ScreenApply(QStringLiteral("PF0404")), 0);  // not on file
    EXPECT_EQ(notebook->property("nPortfolio").toString(), QStringLiteral("PF0002"));
    EXPECT_EQ(notebook->ScreenApply(0, QVariant()), 1);  // every company
    EXPECT_EQ(notebook->companyCount(), static_cast<int>(tracked.size()));

    // Closed by the user: its row and its Window entry go, and the window is released.
    QPointer<screening::notebook_stock> guard = notebook;
    EXPECT_TRUE(notebook->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(m_app->lNotebooksOpen());
    EXPECT_TRUE(m_app->aNotebooks().value(0).toList().value(0).isNull());
    EXPECT_EQ(shown(), (QStringList{"", "", ""}));
}

}  // namespace

#include "app_data_test.moc"

// ---- text outside ASCII, stored in the tables' code page (1252 here)

TEST_F(ScreeningData, NamesOfTheTablesCodePageShowExactlyInTheListsFinderAndGrid) {
    const QString portfolio = QStringLiteral("Café €uro “quoted” …");
    const QString company = QStringLiteral("Müller “AG” € – Co");
    edit("PRTFLIO", [&](engine::Table& t) {
        ASSERT_EQ(t.textCodepage(), 1252);
        ASSERT_TRUE(t.appendBlank().ok());
        ASSERT_TRUE(t.setValue("PFID", engine::Value::character("PF0009")).ok());
        engine::Status st = t.setTextValue(t.fieldIndex("PORTFOLIO"),
                                           engine::Value::character(portfolio.toStdString()));
        ASSERT_TRUE(st.ok()) << st.error().message;
        // As the code page has them: the euro sign 0x80, the quotes 0x93 0x94, the ellipsis 0x85.
        EXPECT_EQ(t.value("PORTFOLIO").value().text.substr(0, 20),
                  "Caf\xE9 \x80uro \x93quoted\x94 \x85");
    });
    start();
    notebook_test::companies() = {QVariantList{"K1", "MUL", company},
                                  QVariantList{"K2", "BRV", "Bravo"}};
    openTestNotebook(0, 0, QStringLiteral("PF0009"));
    EXPECT_EQ(shown().value(0), portfolio);
    EXPECT_EQ(tips().value(0), QStringLiteral("Current portfolio: ") + portfolio);
    EXPECT_TRUE(texts(list(ToolbarList::Kind::Portfolio)->aItems(), 0).contains(portfolio));
    // The editor opens on the name on file: the ellipsis is no white space to trim.
    m_app->OpenPortfolioEditor();
    EXPECT_EQ(m_app->oPortfolioEditor()->property("cOpenedOn").toString(), portfolio);

    std::unique_ptr<QObject> made(framework::createObject(
        QStringLiteral("KestrineBaseClass,findcompany"), {QStringLiteral("K1")}));
    auto* finder = qobject_cast<screening::findcompany*>(made.get());
    ASSERT_NE(finder, nullptr);
    finder->setProperty("WindowType", ui::qelform::kModeless);
    finder->Show();
    ui::controls::qelfindengine* engine = finder->engine();
    QAbstractItemModel* grid = engine->grid()->model();
    QStringList cells;
    for (int row = 0; row < grid->rowCount(); ++row)
        cells << grid->data(grid->index(row, 1)).toString().trimmed();
    EXPECT_TRUE(cells.contains(company)) << cells.join(u'|').toStdString();
    // Typed in lower case, found by the upper-case key of the code page (ü under Ü).
    engine->SetOrder(2);
    engine->seekText(QStringLiteral("müller “ag"));
    EXPECT_EQ(engine->GetValue().toString().trimmed(), QStringLiteral("K1"));
    engine->seekText(QStringLiteral("Łódź"));  // no such key in 1252: the nearest, no error
    EXPECT_TRUE(m_service->boxes().isEmpty());
}
