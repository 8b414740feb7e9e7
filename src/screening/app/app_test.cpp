// The application object inside a real main window: notebook rows, the Window menu, the editors'
// start names, scans and calls over notebooks, dialogs, and what it installs and puts back.
#include "screening/app/app.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <memory>

#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/test_application.h"
#include "platform/scripted_message_service.h"
#include "screening/app/program_windows.h"
#include "screening/app/test_notebook.h"
#include "screening/app/window_menu.h"
#include "ui/main_window.h"
#include "ui/qelform.h"

namespace {

using screening::testing::notebook_test;

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        ui::setModalWaitEnabled(false);
        notebook_test::reset();
        m_main = std::make_unique<ui::MainWindow>();
        m_main->resize(900, 600);
        m_main->show();
        auto service = std::make_unique<platform::ScriptedMessageService>();
        m_service = service.get();
        m_previous = platform::setMessageService(std::move(service));
        screening::installProgramRoutines([this](bool flag) { m_exits << flag; });
        framework::registerProcedure(QStringLiteral("RaiseWindow"), [this](const QVariantList& a) {
            m_raised << a.value(0).toString();
            return QVariant(true);
        });
        m_app.reset(makeApp());
        ASSERT_NE(m_app, nullptr);
        framework::setGlobalObject(QStringLiteral("oApp"), m_app.get());
        m_app->ShowMenu();
    }
    void TearDown() override {
        framework::releaseGlobal(QStringLiteral("oApp"));
        notebook_test::destroyAll();
        m_app.reset();
        screening::removeProgramRoutines();
        framework::clearShutdownHook();
        platform::setMessageService(std::move(m_previous));
        m_main.reset();
        notebook_test::reset();
    }

    static screening::app* makeApp() {
        QObject* made = framework::createObject(QStringLiteral("KestrineBaseClass,app"));
        auto* application = qobject_cast<screening::app*>(made);
        if (!application) delete made;
        return application;
    }
    void open(const char* caption = nullptr) {
        if (caption) notebook_test::nextCaption() = QString::fromLatin1(caption);
        m_app->NotebookOpen(QStringLiteral("test"), 0, 0, 0, 0);
        notebook_test::nextCaption().clear();
    }
    QObject* notebookAt(int row) const {
        return framework::toObject(m_app->aNotebooks().value(row - 1).toList().value(0));
    }
    // The Window popup's prompts after the menu's own two entries.
    QStringList windowEntries() const {
        QStringList prompts;
        QMenu* popup = screening::windowPopup();
        if (!popup) return {QStringLiteral("<no Window popup>")};
        const QList<QAction*> actions = popup->actions();
        for (qsizetype i = 2; i < actions.size(); ++i) {
            prompts << QStringLiteral("%1:%2")
                           .arg(screening::barNumber(actions[i]))
                           .arg(actions[i]->text());
        }
        return prompts;
    }

    std::unique_ptr<ui::MainWindow> m_main;
    platform::ScriptedMessageService* m_service = nullptr;
    std::unique_ptr<platform::MessageService> m_previous;
    std::unique_ptr<screening::app> m_app;
    QList<bool> m_exits;
    QStringList m_raised;
};

TEST_F(AppTest, RowsAreNeverReusedAndAFailedOpenGivesItsRowBack) {
    notebook_test::refuse() = true;
    open();
    EXPECT_EQ(m_app->nCurrentInstance(), 0);
    EXPECT_FALSE(m_app->lNotebooksOpen());
    notebook_test::refuse() = false;

    struct Step {
        const char* action;  // "open", "close N", "refuse"
        int instance;        // nCurrentInstance afterwards
        int rows;            // rows of aNotebooks afterwards
    };
    const Step steps[] = {
        {"open", 1, 1}, {"open", 2, 2},   {"open", 3, 3},    {"close 2", 3, 3},
        {"open", 4, 4}, {"refuse", 4, 4}, {"close 1", 4, 4}, {"open", 5, 5},
    };
    for (const Step& step : steps) {
        const QString action = QString::fromLatin1(step.action);
        if (action == QLatin1String("open")) {
            open();
        } else if (action == QLatin1String("refuse")) {
            notebook_test::refuse() = true;
            open();
            notebook_test::refuse() = false;
        } else {
            m_app->NotebookClose(action.section(u' ', 1).toInt());
        }
        EXPECT_EQ(m_app->nCurrentInstance(), step.instance) << step.action;
        EXPECT_EQ(m_app->aNotebooks().size(), step.rows) << step.action;
    }
    // Closed rows are blank in all five columns; open rows hold notebook, caption and name.
    for (int row : {1, 2}) {
        for (const QVariant& column : m_app->aNotebooks()[row - 1].toList()) {
            EXPECT_TRUE(column.isNull()) << "row " << row;
        }
    }
    for (int row : {3, 4, 5}) {
        const QVariantList columns = m_app->aNotebooks()[row - 1].toList();
        QObject* notebook = notebookAt(row);
        ASSERT_NE(notebook, nullptr) << "row " << row;
        EXPECT_EQ(columns[1].toString(), QStringLiteral("Test Notebook %1").arg(row));
        EXPECT_EQ(columns[2].toString(), notebook->objectName());
        EXPECT_EQ(notebook->property("nShown").toInt(), 1);
        EXPECT_EQ(notebook->property("nRefreshed").toInt(), 1);
    }
    // Generated names are unique.
    EXPECT_NE(notebookAt(3)->objectName(), notebookAt(4)->objectName());
    EXPECT_EQ(m_app->oCurrentForm(), notebookAt(5));
    // Entries are numbered in the order they were added (after the menu's own two, numbered
    // below 0), whatever row their notebook has.
    EXPECT_EQ(windowEntries(),
              (QStringList{QStringLiteral("5:Test Notebook 3"), QStringLiteral("6:Test Notebook 4"),
                           QStringLiteral("7:Test Notebook 5")}));
}

TEST_F(AppTest, NotebookArgumentsAreNormalisedAndATypeIsNeeded) {
    m_app->NotebookOpen(QVariant(), 1, 2, 3, 4);  // no type word: nothing
    EXPECT_EQ(m_app->nCurrentInstance(), 0);
    m_app->NotebookOpen(QStringLiteral("test"), QVariant(), true, 7, QStringLiteral(""));
    ASSERT_NE(notebookAt(1), nullptr);
    EXPECT_EQ(notebookAt(1)->property("aArgs").toList(), (QVariantList{0, 0, 7, 0}));
}

TEST_F(AppTest, ClosingTellsWhetherNotebooksRemainAndIgnoresRowsOutOfRange) {
    open();
    open();
    for (const QVariant& bad : {QVariant(0), QVariant(3), QVariant(-1), QVariant(1.5),
                                QVariant(QStringLiteral("1")), QVariant()}) {
        m_app->NotebookClose(bad);
        EXPECT_NE(notebookAt(1), nullptr) << bad.toString().toStdString();
        EXPECT_NE(m_app->oCurrentForm(), nullptr) << bad.toString().toStdString();
    }
    m_app->NotebookClose(1);
    EXPECT_TRUE(m_app->lNotebooksOpen());
    EXPECT_EQ(m_app->oCurrentForm(), notebookAt(2));  // the one left takes over
    m_app->NotebookClose(2);
    EXPECT_EQ(m_app->oCurrentForm(), nullptr);
    EXPECT_FALSE(m_app->lNotebooksOpen());
    EXPECT_TRUE(windowEntries().isEmpty());
}

TEST(WindowMenu, NumbersFollowTheLastEntryUnlessItIsBelowZero) {
    framework::testing::ensureApplication();
    struct Case {
        QList<int> numbers;  // entries already there
        int expected;
    };
    const Case cases[] = {
        {{}, 1}, {{-1}, 2}, {{-1, -2}, 3}, {{-2, 7}, 8}, {{4, -3}, 3}, {{0}, 1},
    };
    for (const Case& c : cases) {
        QMenu popup;
        for (int number : c.numbers)
            popup.addAction(QStringLiteral("x"))->setProperty("nBar", number);
        const QAction* entry =
            screening::addWindowEntry(popup, QStringLiteral("frm"), QStringLiteral("Caption"));
        EXPECT_EQ(screening::barNumber(entry), c.expected) << c.numbers.size();
        EXPECT_EQ(popup.actions().last(), entry);
        EXPECT_EQ(entry->property(screening::kWindowName).toString(), QStringLiteral("frm"));
    }
}

TEST(WindowMenu, RemovalTakesOneEntryFoundFromTheEnd) {
    framework::testing::ensureApplication();
    struct Case {
        const char* caption;
        bool exact;
        QStringList left;  // the prompts that stay
    };
    const QStringList prompts{"Alpha", "Beta 1", "Alpha", " beta ", "Beta"};
    const Case cases[] = {
        {"Alpha", true, {"Alpha", "Beta 1", " beta ", "Beta"}},  // the later of the two goes
        {"  BETA", true, {"Alpha", "Beta 1", "Alpha", " beta "}},
        {"Gamma", true, prompts},
        {"Beta", false, {"Alpha", "Beta 1", "Alpha", " beta "}},
        {"Bet", false, {"Alpha", "Beta 1", "Alpha", " beta "}},  // a prefix, without exactness
        {"Bet", true, prompts},
        {"", false, {"Alpha", "Beta 1", "Alpha", " beta "}},
    };
    for (const Case& c : cases) {
        QMenu popup;
        for (const QString& prompt : prompts) popup.addAction(prompt);
        screening::removeWindowEntry(popup, QString::fromLatin1(c.caption), c.exact);
        QStringList left;
        for (QAction* action : popup.actions()) left << action->text();
        EXPECT_EQ(left, c.left) << c.caption << " exact " << c.exact;
    }
}

TEST_F(AppTest, TwoNotebooksWithOneCaptionLoseTheEntryFoundLast) {
    open("Same");
    open("Other");
    open("Same");
    QMenu* popup = screening::windowPopup();
    ASSERT_NE(popup, nullptr);
    QAction* third = popup->actions().last();
    const QString firstName = notebookAt(1)->objectName();
    m_app->NotebookClose(1);  // row 1's caption: the entry found last is the third notebook's
    EXPECT_EQ(windowEntries(), (QStringList{QStringLiteral("3:Same"), QStringLiteral("4:Other")}));
    EXPECT_FALSE(popup->actions().contains(third));
    // Choosing an entry raises the window by the name it was added with.
    popup->actions().value(2)->trigger();
    EXPECT_EQ(m_raised, QStringList{firstName});
}

TEST_F(AppTest, ClosingANotebookNeverTakesTheEntryOfACaptionItBegins) {
    open("Stock Notebook 1");
    open("Stock Notebook 12");
    m_app->NotebookClose(1);
    EXPECT_EQ(windowEntries(), QStringList{QStringLiteral("4:Stock Notebook 12")});
}

TEST_F(AppTest, RaiseWindowActivatesTheNamedWindowInsideTheMainWindow) {
    QPointer<ui::qelform> first = new ui::qelform;
    QPointer<ui::qelform> second = new ui::qelform;
    for (ui::qelform* form : {first.data(), second.data()}) {
        form->setProperty("WindowType", ui::qelform::kModeless);
        form->Init({});
        form->Show();
    }
    first->setObjectName(QStringLiteral("frmFirst"));
    second->setObjectName(QStringLiteral("frmSecond"));
    EXPECT_TRUE(screening::RaiseWindow(QStringLiteral("FRMFIRST")));
    EXPECT_EQ(m_main->area()->activeSubWindow()->widget(), first.data());
    EXPECT_TRUE(screening::RaiseWindow(QStringLiteral(" frmSecond ")));
    EXPECT_EQ(m_main->area()->activeSubWindow()->widget(), second.data());
    EXPECT_FALSE(screening::RaiseWindow(QStringLiteral("frmNone")));
    EXPECT_FALSE(screening::RaiseWindow(QString()));
    delete first.data();
    delete second.data();
}

TEST_F(AppTest, EditorsStartOnTheirNamesAndAVisibleEditorIsRaised) {
    struct Case {
        void (screening::app::*open)();
        const char* property;
        const char* startName;
    };
    const Case cases[] = {
        {&screening::app::OpenPortfolioEditor, "oPortfolioEditor", "None"},
        {&screening::app::OpenScreenEditor, "oScreenEditor", "None"},
        {&screening::app::OpenViewEditor, "oViewEditor", "Standard"},
        {&screening::app::OpenUDFEditor, "oUDFEditor", ""},
    };
    for (const Case& c : cases) {
        (m_app.get()->*c.open)();
        QObject* editor = framework::toObject(m_app->property(c.property));
        ASSERT_NE(editor, nullptr) << c.property;
        EXPECT_EQ(editor->property("cOpenedOn").toString(), QString::fromLatin1(c.startName))
            << c.property;
        EXPECT_TRUE(editor->property("Visible").toBool());
        // Asked again while it is visible: the same editor comes to the front.
        editor->setProperty("cOpenedOn", QStringLiteral("unchanged"));
        m_raised.clear();
        (m_app.get()->*c.open)();
        EXPECT_EQ(framework::toObject(m_app->property(c.property)), editor);
        EXPECT_EQ(m_raised, QStringList{editor->objectName()}) << c.property;
        EXPECT_EQ(editor->property("cOpenedOn").toString(), QStringLiteral("unchanged"));
        // Once released, the next call makes a new one.
        delete editor;
        EXPECT_EQ(framework::toObject(m_app->property(c.property)), nullptr);
        (m_app.get()->*c.open)();
        EXPECT_NE(framework::toObject(m_app->property(c.property)), nullptr);
    }
}

TEST_F(AppTest, ScanCollectsTheNotebooksMeetingTheCondition) {
    QVariantList forms{QStringLiteral("untouched")};
    m_app->ScanNotebooksFor(QVariant(), forms);
    EXPECT_EQ(forms, QVariantList{false});  // nothing open

    for (int portfolio : {2, 5, 2}) {
        m_app->NotebookOpen(QStringLiteral("test"), 0, 0, portfolio, 0);
    }
    m_app->NotebookClose(1);
    QObject* current = notebookAt(3);
    m_app->setOCurrentForm(current);
    auto objects = [](const QVariantList& list) {
        QList<QObject*> result;
        for (const QVariant& v : list) result << framework::toObject(v);
        return result;
    };
    struct Case {
        QVariant condition;
        QList<int> rows;  // 0: the single false element
    };
    const Case cases[] = {
        {QVariant(), {2, 3}},
        {QStringLiteral(""), {2, 3}},
        {QStringLiteral("loNotebook.nPortfolio = 2"), {3}},
        {QStringLiteral("LONOTEBOOK.nPortfolio > 1 AND loNotebook.nView = 0"), {2, 3}},
        {QStringLiteral("loNotebook.nPortfolio = 9"), {0}},
        {QStringLiteral("loNotebook.nNoSuchProperty = 1"), {0}},  // errors match nothing
        {QStringLiteral("loNotebook.nPortfolio"), {0}},           // not logical
        {QStringLiteral("loNotebook"), {0}},
    };
    for (const Case& c : cases) {
        forms = {QStringLiteral("old")};
        m_app->ScanNotebooksFor(c.condition, forms);
        QList<QObject*> expected;
        for (int row : c.rows) expected << (row ? notebookAt(row) : nullptr);
        EXPECT_EQ(objects(forms), expected) << c.condition.toString().toStdString();
        if (c.rows == QList<int>{0}) {
            EXPECT_EQ(forms, QVariantList{false});
        }
        EXPECT_EQ(m_app->oCurrentForm(), current);
    }
    // A condition that is not text leaves the array alone.
    forms = {QStringLiteral("old")};
    m_app->ScanNotebooksFor(5, forms);
    EXPECT_EQ(forms, QVariantList{QStringLiteral("old")});
}

TEST_F(AppTest, ApplyCallsTheMemberOnEachMatchingNotebookOnly) {
    for (int portfolio : {2, 5, 2}) {
        m_app->NotebookOpen(QStringLiteral("test"), 0, 0, portfolio, 0);
    }
    QObject* current = m_app->oCurrentForm();
    m_app->ApplyToNotebooks(QStringLiteral(".ViewApply(8)"),
                            QStringLiteral("loNotebook.nPortfolio = 2"));
    EXPECT_EQ(notebookAt(1)->property("nView").toInt(), 8);
    EXPECT_EQ(notebookAt(2)->property("nView").toInt(), 0);
    EXPECT_EQ(notebookAt(3)->property("nView").toInt(), 8);
    EXPECT_EQ(m_app->oCurrentForm(), current);

    m_app->ApplyToNotebooks(QStringLiteral(".Refresh()"));  // every notebook
    for (int row : {1, 2, 3}) EXPECT_EQ(notebookAt(row)->property("nRefreshed").toInt(), 2);

    // The call text is an expression over the notebook, nothing more: statements, other objects
    // and texts that are not calls do nothing.
    for (const QVariant& text : {QVariant(QStringLiteral(".ViewApply(9) ; oApp.NotebookClose(1)")),
                                 QVariant(QStringLiteral("")), QVariant(42),
                                 QVariant(QStringLiteral(" = oApp.NotebookClose(1)")),
                                 QVariant(QStringLiteral(".NoSuchMethod()"))}) {
        m_app->ApplyToNotebooks(text);
    }
    for (int row : {1, 2, 3}) {
        ASSERT_NE(notebookAt(row), nullptr);
        EXPECT_NE(notebookAt(row)->property("nView").toInt(), 9);
    }
}

TEST_F(AppTest, ChangedNamesReachTheEditorsThatExist) {
    m_app->UpdateUDFDisplays(QStringLiteral("Old"), QStringLiteral("New"));  // no editor yet
    m_app->OpenUDFEditor();
    m_app->OpenScreenEditor();
    m_app->OpenViewEditor();
    m_app->OpenPortfolioEditor();
    struct Case {
        void (screening::app::*update)(const QVariant&, const QVariant&);
        // Calls of RequeryName and RequeryFieldPicker seen by portfolio, screen, view, udf.
        QList<int> names, pickers;
    };
    const Case cases[] = {
        {&screening::app::UpdatePortfolioDisplays, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {&screening::app::UpdateScreenDisplays, {1, 1, 0, 0}, {0, 0, 0, 0}},
        {&screening::app::UpdateViewDisplays, {1, 1, 1, 0}, {0, 0, 0, 0}},
        {&screening::app::UpdateUDFDisplays, {1, 1, 1, 1}, {0, 1, 1, 1}},
    };
    const char* const editors[] = {"oPortfolioEditor", "oScreenEditor", "oViewEditor",
                                   "oUDFEditor"};
    for (const Case& c : cases) {
        (m_app.get()->*c.update)(QStringLiteral("Old"), QStringLiteral("New"));
        for (int i = 0; i < 4; ++i) {
            QObject* editor = framework::toObject(m_app->property(editors[i]));
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->property("nRequeryName").toInt(), c.names[i]) << editors[i];
            EXPECT_EQ(editor->property("nRequeryFieldPicker").toInt(), c.pickers[i]) << editors[i];
        }
    }
}

TEST_F(AppTest, DialogsOneAtATimeAndANewCalculatorEachCall) {
    m_app->OpenDialog(QStringLiteral("ReportList"));
    QPointer<QObject> dialog = m_app->oDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("visible").toBool());
    m_app->OpenDialog(QStringLiteral("qelCalculator"));
    EXPECT_EQ(m_app->oDialog(), dialog.data());
    delete dialog.data();
    EXPECT_EQ(m_app->oDialog(), nullptr);
    for (const QVariant& bad : {QVariant(), QVariant(QStringLiteral(" ")), QVariant(3),
                                QVariant(QStringLiteral("NoSuchClass"))}) {
        m_app->OpenDialog(bad);
        EXPECT_EQ(m_app->oDialog(), nullptr);
    }

    m_app->OpenCalculator();
    QPointer<QObject> first = m_app->oCalculator();
    m_app->OpenCalculator();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(m_app->oCalculator(), first.data());
    delete first.data();
    delete m_app->oCalculator();
}

TEST_F(AppTest, WhatInitialisationChangesIsPutBackAtTheEnd) {
    m_app.reset();
    framework::releaseGlobal(QStringLiteral("oApp"));
    m_main->menuBar()->clear();
    m_main->menuBar()->addMenu(QStringLiteral("Before"));
    m_service->statusMessage(QStringLiteral("Earlier message"));
    framework::setShutdownHook(QStringLiteral("PreviousHandler"));
    m_service->clear();

    std::unique_ptr<screening::app> application(makeApp());
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->property("cCurrShutDown").toString(), QStringLiteral("PreviousHandler"));
    EXPECT_EQ(application->property("cCurrMessage").toString(), QStringLiteral("Earlier message"));
    EXPECT_EQ(framework::shutdownHook(), framework::kExitApplication);
    EXPECT_EQ(framework::shutdownHookArguments(),
              QVariantList{true});  // not the development layout
    ASSERT_FALSE(m_service->shown().isEmpty());
    const QString line = m_service->shown().last().box.text;
    EXPECT_TRUE(line.startsWith(QStringLiteral("Kestrine Professional"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Monthly data as of "))) << line.toStdString();
    EXPECT_EQ(application->aNotebooks().size(), 1);

    application->ShowMenu();
    QStringList titles;
    for (QAction* a : m_main->menuBar()->actions()) titles << a->text().remove(u'&');
    EXPECT_EQ(titles, (QStringList{"File", "Tools", "Window", "Help"}));
    application.reset();

    titles.clear();
    for (QAction* a : m_main->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList{QStringLiteral("Before")});
    EXPECT_EQ(framework::shutdownHook(), QStringLiteral("PreviousHandler"));
    EXPECT_EQ(m_service->shown().last().box.text, QStringLiteral("Earlier message"));

    // In the development layout the shutdown routine is installed with false.
    QObject type;
    type.setProperty("lDevelop", true);
    framework::setGlobalObject(framework::kOAppType, &type);
    application.reset(makeApp());
    EXPECT_EQ(framework::shutdownHookArguments(), QVariantList{false});
    application.reset();
    framework::releaseGlobal(framework::kOAppType);
}

TEST_F(AppTest, AManagerThatIsNotCreatedRefusesTheApplicationObject) {
    struct Case {
        const char* library;
        const char* name;
        const char* message;
        framework::ClassCreator restore;
    };
    const Case cases[] = {
        {"commoncontrols", "qelCommonControls",
         "Common Controls Manager did not initialize properly.",
         []() -> QObject* { return new screening::qelCommonControls; }},
        {"reportbaseclass", "qelCrystalReport", "Print Manager did not initialize properly.",
         []() -> QObject* { return new screening::qelCrystalReport; }},
    };
    for (const Case& c : cases) {
        framework::registerClass(QString::fromLatin1(c.library), QString::fromLatin1(c.name),
                                 []() -> QObject* { return nullptr; });
        m_service->clear();
        std::unique_ptr<screening::app> refused(makeApp());
        framework::registerClass(QString::fromLatin1(c.library), QString::fromLatin1(c.name),
                                 c.restore);
        EXPECT_EQ(refused, nullptr) << c.name;
        ASSERT_EQ(m_service->boxes().size(), 1) << c.name;
        EXPECT_EQ(m_service->boxes()[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(m_service->boxes()[0].title, QStringLiteral("Error"));
    }
    // What a refused object had installed is put back.
    EXPECT_EQ(framework::shutdownHook(), framework::kExitApplication);  // the fixture's object
}

}  // namespace
