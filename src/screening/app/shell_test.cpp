// The application core as a user drives it inside a real main window: notebooks brought forward
// by a click or the Window menu become current, however a notebook ends it is unregistered once,
// the Window menu restores a minimised notebook, Cascade and Tile keep every window's size; and
// texts evaluated over the program's objects reach only what the program declares, cannot nest
// without end, and report their failures.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <memory>

#include "framework/error_router.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/test_application.h"
#include "platform/scripted_message_service.h"
#include "screening/app/app.h"
#include "screening/app/program_windows.h"
#include "screening/app/test_notebook.h"
#include "screening/app/window_menu.h"
#include "statements/runtime.h"
#include "ui/main_window.h"

namespace {

using screening::testing::notebook_test;
using screening::testing::notebook_window;

struct Routed {
    int number;
    QString method;
    QString statement;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        errors::runtime().resetForTest();
        ui::setModalWaitEnabled(false);
        notebook_test::reset();
        m_main = std::make_unique<ui::MainWindow>();
        m_main->resize(1000, 700);
        m_main->show();
        m_main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_main.get()));
        auto service = std::make_unique<platform::ScriptedMessageService>();
        m_previous = platform::setMessageService(std::move(service));
        screening::installProgramRoutines([](bool) {});
        // Errors are recorded and answered with m_answer, carried out as the error manager does.
        m_router = framework::setErrorRouter([this](const framework::ErrorEvent& event) {
            m_routed.push_back(
                {event.number, event.method, errors::runtime().lastError().statement});
            if (m_answer == framework::kResolutionCancel) errors::runtime().unwindTo({"MASTER"});
            return m_answer;
        });
        m_app.reset(qobject_cast<screening::app*>(
            framework::createObject(QStringLiteral("KestrineBaseClass,app"))));
        ASSERT_NE(m_app, nullptr);
        framework::setGlobalObject(QStringLiteral("oApp"), m_app.get());
        m_app->ShowMenu();
    }
    void TearDown() override {
        framework::releaseGlobal(QStringLiteral("oApp"));
        framework::releaseGlobal(framework::kGoError);
        notebook_test::destroyAll();
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        framework::setErrorRouter(std::move(m_router));
        screening::removeProgramRoutines();
        framework::clearShutdownHook();
        platform::setMessageService(std::move(m_previous));
        m_main.reset();
        errors::runtime().resetForTest();
    }

    QObject* openWindow() {
        m_app->NotebookOpen(QStringLiteral("window"), 0, 0, 0, 0);
        return m_app->oCurrentForm();
    }
    QObject* notebookAt(int row) const {
        return framework::toObject(m_app->aNotebooks().value(row - 1).toList().value(0));
    }
    static QMdiSubWindow* frameOf(QObject* form) {
        auto* widget = qobject_cast<QWidget*>(form);
        return widget ? qobject_cast<QMdiSubWindow*>(widget->parentWidget()) : nullptr;
    }
    // The Window popup's entries after its own Cascade and Tile.
    QStringList windowEntries() const {
        QStringList prompts;
        QMenu* popup = screening::windowPopup();
        for (qsizetype i = 2; popup && i < popup->actions().size(); ++i) {
            prompts << popup->actions()[i]->text();
        }
        return prompts;
    }
    // Opens the Window menu from the menu bar with the mouse and clicks the entry PROMPT.
    void chooseFromWindowMenu(const QString& prompt) {
        QMenu* popup = screening::windowPopup();
        ASSERT_NE(popup, nullptr);
        QMenuBar* bar = m_main->menuBar();
        const QRect title = bar->actionGeometry(popup->menuAction());
        ASSERT_TRUE(title.isValid());
        QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
        ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->isVisible(); }, 2000));
        QAction* entry = nullptr;
        for (QAction* action : popup->actions()) {
            if (action->text() == prompt) entry = action;
        }
        ASSERT_NE(entry, nullptr) << prompt.toStdString();
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(entry).center());
        QTest::qWait(1);
        EXPECT_FALSE(popup->isVisible());
        // The offscreen platform leaves the closed menu the active window; a desktop gives
        // activation back to the main window.
        m_main->activateWindow();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return QApplication::activeWindow() == m_main.get(); }));
    }
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<ui::MainWindow> m_main;
    std::unique_ptr<platform::MessageService> m_previous;
    std::unique_ptr<screening::app> m_app;
    framework::ErrorRouter m_router;
    std::vector<Routed> m_routed;
    QString m_answer = framework::kResolutionContinue;
};

// ---- which notebook is current

TEST_F(ShellTest, TheNotebookTheUserBringsForwardBecomesCurrent) {
    QObject* first = openWindow();
    QObject* second = openWindow();
    QObject* third = openWindow();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(m_app->oCurrentForm(), third);

    chooseFromWindowMenu(QStringLiteral("Window Notebook 2"));
    EXPECT_EQ(m_main->area()->activeSubWindow(), frameOf(second));
    EXPECT_EQ(m_app->oCurrentForm(), second);

    // A click on another notebook's title bar, delivered to the main window as the system does.
    QMdiSubWindow* frame = frameOf(first);
    QTest::mouseClick(m_main->windowHandle(), Qt::LeftButton, {},
                      frame->mapTo(m_main.get(), QPoint(frame->width() / 2, 8)));
    EXPECT_EQ(m_app->oCurrentForm(), first);
    // The keyboard's next-window step.
    m_main->area()->activateNextSubWindow();
    EXPECT_EQ(m_app->oCurrentForm(), m_main->area()->activeSubWindow()->widget());

    // A scan puts the current notebook back whatever the conditions activated.
    m_app->setOCurrentForm(second);
    (void)m_app->ScanNotebooksFor(QStringLiteral("loNotebook.nRefreshed >= 0"));
    EXPECT_EQ(m_app->oCurrentForm(), second);
}

TEST_F(ShellTest, ANotebookEndingByAnyPathIsUnregisteredOnceAndTheOneInFrontTakesOver) {
    struct Case {
        const char* path;
        std::function<void(QObject*, screening::app&)> end;
    };
    const Case cases[] = {
        {"close box", [](QObject* n, screening::app&) { frameOf(n)->close(); }},
        {"Close()",
         [](QObject* n, screening::app&) { (void)static_cast<ui::qelform*>(n)->Close(); }},
        {"Release()",
         [](QObject* n, screening::app&) {
             (void)framework::callMethod(n, QStringLiteral("Release"));
         }},
        {"destroyed", [](QObject* n, screening::app&) { delete n; }},
        {"NotebookClose twice, then released",
         [](QObject* n, screening::app& app) {
             const QVariantList rows = app.aNotebooks();
             for (qsizetype i = 0; i < rows.size(); ++i) {
                 if (framework::toObject(rows[i].toList().value(0)) == n) {
                     app.NotebookClose(static_cast<int>(i + 1));
                     app.NotebookClose(static_cast<int>(i + 1));
                 }
             }
             (void)framework::callMethod(n, QStringLiteral("Release"));
         }},
    };
    for (const Case& c : cases) {
        QPointer<QObject> first = openWindow();
        QPointer<QObject> middle = openWindow();
        QPointer<QObject> last = openWindow();
        m_app->setOCurrentForm(middle);
        m_main->area()->setActiveSubWindow(frameOf(middle));
        const QStringList before = windowEntries();
        ASSERT_EQ(before.size(), 3) << c.path;

        c.end(middle, *m_app);
        settle();
        EXPECT_TRUE(middle.isNull()) << c.path;
        EXPECT_EQ(windowEntries(), (QStringList{before[0], before[2]})) << c.path;
        EXPECT_TRUE(m_app->lNotebooksOpen()) << c.path;
        QObject* current = m_app->oCurrentForm();
        EXPECT_TRUE(current == first || current == last) << c.path;
        EXPECT_EQ(m_main->area()->activeSubWindow(), frameOf(current)) << c.path;

        c.end(first, *m_app);
        c.end(last, *m_app);
        settle();
        EXPECT_FALSE(m_app->lNotebooksOpen()) << c.path;
        EXPECT_EQ(m_app->oCurrentForm(), nullptr) << c.path;
        EXPECT_TRUE(windowEntries().isEmpty()) << c.path;
    }
    // Rows are never reused, and each closed row is blank.
    EXPECT_EQ(m_app->aNotebooks().size(), 15);
    for (const QVariant& row : m_app->aNotebooks()) {
        for (const QVariant& column : row.toList()) EXPECT_TRUE(column.isNull());
    }
}

TEST_F(ShellTest, ReleasingEveryNotebookByATextLeavesNoneRegistered) {
    for (int i = 0; i < 3; ++i) openWindow();
    m_app->ApplyToNotebooks(QStringLiteral(".Release()"));
    settle();
    EXPECT_FALSE(m_app->lNotebooksOpen());
    EXPECT_TRUE(windowEntries().isEmpty());
    EXPECT_EQ(m_app->oCurrentForm(), nullptr);
    EXPECT_TRUE(m_routed.empty());
}

// ---- windows

TEST_F(ShellTest, TheWindowMenuRestoresAMinimisedNotebook) {
    QObject* first = openWindow();
    openWindow();
    QMdiSubWindow* frame = frameOf(first);
    const QSize size = frame->size();
    frame->showMinimized();
    ASSERT_TRUE(frame->isMinimized());
    chooseFromWindowMenu(QStringLiteral("Window Notebook 1"));
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_EQ(frame->size(), size);
    EXPECT_EQ(m_main->area()->activeSubWindow(), frame);
    EXPECT_EQ(m_app->oCurrentForm(), first);
}

TEST_F(ShellTest, NewWindowsOpenOffsetAndCascadeAndTileKeepEverySize) {
    std::vector<QMdiSubWindow*> frames;
    for (int i = 0; i < 3; ++i) frames.push_back(frameOf(openWindow()));
    m_app->OpenPortfolioEditor();
    m_app->OpenScreenEditor();
    frames.push_back(frameOf(m_app->oPortfolioEditor()));
    frames.push_back(frameOf(m_app->oScreenEditor()));
    std::vector<QSize> sizes;
    for (QMdiSubWindow* frame : frames) {
        ASSERT_NE(frame, nullptr);
        sizes.push_back(frame->size());
    }
    const QRect room = m_main->area()->viewport()->rect();
    auto inside = [&](const char* what) {
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(room.contains(frames[i]->geometry())) << what << " " << i;
            EXPECT_EQ(frames[i]->size(), sizes[i]) << what << " " << i;
        }
    };
    // Each window opened after another lies one title bar down and right of it.
    for (size_t i = 1; i < frames.size(); ++i) {
        const QPoint step = frames[i]->pos() - frames[i - 1]->pos();
        EXPECT_GT(step.x(), 0) << i;
        EXPECT_EQ(step.x(), step.y()) << i;
    }
    inside("opened");

    QMenu* popup = screening::windowPopup();
    popup->actions().value(0)->trigger();  // Cascade
    inside("cascade");
    QMdiSubWindow* active = m_main->area()->activeSubWindow();
    for (QMdiSubWindow* frame : frames) {
        if (frame != active) {
            EXPECT_NE(frame->pos(), active->pos());
        }
    }
    popup->actions().value(1)->trigger();  // Tile
    inside("tile");
    for (size_t i = 0; i < frames.size(); ++i) {
        for (size_t j = i + 1; j < frames.size(); ++j) {
            EXPECT_FALSE(frames[i]->geometry().intersects(frames[j]->geometry())) << i << "," << j;
        }
    }
}

// ---- texts over the program's objects

TEST_F(ShellTest, TextsCallingTheToolkitsOwnMembersAreUnknownAndChangeNothing) {
    QObject manager;  // stands in for goError
    framework::setGlobalObject(framework::kGoError, &manager);
    QPointer<QObject> first = openWindow();
    QPointer<QObject> second = openWindow();
    QPointer<screening::app> application = m_app.get();
    struct Case {
        const char* call;       // applied to every notebook
        const char* condition;  // scanned for
    };
    const Case cases[] = {
        {".deleteLater()", nullptr},
        {".close()", nullptr},
        {".hide()", nullptr},
        {".setParent(.NULL.)", nullptr},
        {".Refresh()", "oApp.deleteLater()"},
        {".Refresh()", "goError.deleteLater()"},
        {".Refresh()", "loNotebook.hide()"},
        {".Refresh()", "loNotebook.close()"},
        {".Refresh()", "loNotebook.Hide()"},
        {".Refresh()", "loNotebook.visible"},
    };
    for (const Case& c : cases) {
        m_routed.clear();
        m_app->ApplyToNotebooks(
            QString::fromLatin1(c.call),
            c.condition ? QVariant(QString::fromLatin1(c.condition)) : QVariant());
        settle();
        ASSERT_TRUE(application) << c.call;
        ASSERT_TRUE(first) << c.call;
        ASSERT_TRUE(second) << c.call;
        ASSERT_EQ(m_routed.size(), 2u) << c.call << " " << (c.condition ? c.condition : "");
        for (const Routed& r : m_routed) {
            EXPECT_TRUE(r.number == engine::err::kUnknownMember ||
                        r.number == engine::err::kPropertyNotFound)
                << r.number;
            EXPECT_EQ(r.method,
                      QString::fromLatin1(c.condition ? "ScanNotebooksFor" : "ApplyToNotebooks"));
        }
        for (QObject* notebook : {first.data(), second.data()}) {
            auto* widget = static_cast<QWidget*>(notebook);
            EXPECT_TRUE(widget->isVisible()) << c.call;
            EXPECT_EQ(notebook->property("nRefreshed").toInt(), 1) << "nothing met the condition";
        }
    }
    EXPECT_EQ(m_app->aNotebooks().size(), 2);
    EXPECT_TRUE(m_app->lNotebooksOpen());
}

TEST_F(ShellTest, AFailingConditionIsAnErrorOfTheScanAndSkipsOnlyThatNotebook) {
    for (int portfolio : {2, 0, 2}) m_app->NotebookOpen(QStringLiteral("test"), 0, 0, portfolio, 0);
    struct Case {
        const char* condition;
        int error;        // reported for each notebook where it fails
        QList<int> rows;  // the notebooks that meet it
    };
    const Case cases[] = {
        {"loNotebook.nPortfolio = 2", 0, {1, 3}},
        // Failing for the notebook whose portfolio is 0 only.
        {"10 % loNotebook.nPortfolio = 0", engine::err::kDivisionByZero, {1, 3}},
        {"loNotebook.nPortfolio = ", engine::err::kSyntaxError, {}},
        {"loNotebook.nNoSuchProperty = 1", engine::err::kPropertyNotFound, {}},
        {"loNotebook.nPortfolio", engine::err::kDataTypeMismatch, {}},
    };
    for (const Case& c : cases) {
        m_routed.clear();
        const QVariantList forms = m_app->ScanNotebooksFor(QString::fromLatin1(c.condition));
        QList<QObject*> met;
        for (const QVariant& form : forms) {
            if (QObject* notebook = framework::toObject(form)) met << notebook;
        }
        QList<QObject*> expected;
        for (int row : c.rows) expected << notebookAt(row);
        EXPECT_EQ(met, expected) << c.condition;
        for (const Routed& r : m_routed) {
            EXPECT_EQ(r.number, c.error) << c.condition;
            EXPECT_EQ(r.method, QStringLiteral("ScanNotebooksFor"));
            EXPECT_EQ(r.statement, QString::fromLatin1(c.condition));
        }
        const size_t failing = c.error == 0 ? 0 : c.error == engine::err::kDivisionByZero ? 1 : 3;
        EXPECT_EQ(m_routed.size(), failing) << c.condition;
    }

    // Cancel abandons the scan and the calls it was collecting for.
    m_answer = framework::kResolutionCancel;
    m_routed.clear();
    m_app->ApplyToNotebooks(QStringLiteral(".ViewApply(5)"),
                            QStringLiteral("10 % loNotebook.nPortfolio = 0"));
    EXPECT_EQ(m_routed.size(), 1u);
    for (int row : {1, 2, 3}) EXPECT_EQ(notebookAt(row)->property("nView").toInt(), 0) << row;
    EXPECT_FALSE(errors::runtime().unwinding());
}

TEST_F(ShellTest, ATextThatScansWithItselfEndsWithTheNestingError) {
    openWindow();
    const QString recursive =
        QStringLiteral("oApp.ApplyToNotebooks('.Refresh()', oApp.cDataWeeklyMessage)");
    m_app->setProperty("cDataWeeklyMessage", recursive);
    for (const QString& answer : {framework::kResolutionContinue, framework::kResolutionCancel}) {
        m_answer = answer;
        m_routed.clear();
        (void)m_app->ScanNotebooksFor(recursive);
        ASSERT_FALSE(m_routed.empty()) << answer.toStdString();
        EXPECT_EQ(m_routed.front().number, engine::err::kNestingTooDeep);
        EXPECT_EQ(m_routed.size(), 1u) << answer.toStdString();
        EXPECT_FALSE(errors::runtime().unwinding());
        EXPECT_EQ(errors::runtime().depth(), 0);
    }
    // The program goes on as before.
    EXPECT_EQ(m_app->ScanNotebooksFor(QStringLiteral("loNotebook.nRefreshed >= 0")).size(), 1);
}

}  // namespace
