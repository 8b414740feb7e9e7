#include "platform/qt_message_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>

#include "platform/test_application.h"

namespace {

using platform::testing::ensureApplication;

// Carriage returns break the lines of a message as the user sees it; the button pressed is the
// answer.
TEST(QtMessageService, ShowsCarriageReturnsAsLineBreaks) {
    ensureApplication();
    QString shown;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) continue;
            shown = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    platform::QtMessageService service;
    const platform::Answer answer =
        service.messageBox(QStringLiteral("2 issues\r\rWould you like a report?\r\nYes or no"),
                           4 + 32, QStringLiteral("Kestrine Utilities"));
    EXPECT_EQ(answer, platform::Answer::No);
    EXPECT_EQ(shown, QStringLiteral("2 issues\n\nWould you like a report?\nYes or no"));
}

// The notices visible on the screen, by their texts.
QStringList visibleNotices() {
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* label = qobject_cast<QLabel*>(w); label && label->isVisible()) {
            texts << label->text();
        }
    }
    return texts;
}

// A notice sits over the main window until the next one replaces it or an empty one removes
// it, so that it never lingers over the message that follows the work it announced.
TEST(QtMessageService, NoticesReplaceEachOtherAndAnEmptyOneRemovesThem) {
    ensureApplication();
    QMainWindow main;
    main.resize(480, 240);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QApplication::setActiveWindow(&main);
    platform::QtMessageService service;

    service.notice(QStringLiteral("Packing user files..."), 0);
    QTest::qWait(5);
    EXPECT_EQ(visibleNotices(), QStringList{QStringLiteral("Packing user files...")});
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QLabel*>(w) && w->isVisible()) {
            EXPECT_TRUE(main.geometry().contains(w->geometry())) << "shown over the main window";
        }
    }

    service.notice(QStringLiteral("Alias X not found."), 0);
    QTest::qWait(5);
    EXPECT_EQ(visibleNotices(), QStringList{QStringLiteral("Alias X not found.")});

    service.notice(QString(), 0);
    QTest::qWait(5);
    EXPECT_TRUE(visibleNotices().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The program's status-bar message outlives the hints of the menu entries the mouse passes:
// they cover it while they show, and it is back once they go.
TEST(QtMessageService, StatusMessageComesBackAfterTheMenuHints) {
    ensureApplication();
    QMainWindow main;
    QMenu* file = main.menuBar()->addMenu(QStringLiteral("File"));
    QAction* open = file->addAction(QStringLiteral("New Notebook"));
    open->setStatusTip(QStringLiteral("Opens a new notebook"));
    QAction* quit = file->addAction(QStringLiteral("Exit"));
    main.resize(640, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    platform::QtMessageService service;
    const QString line = QStringLiteral("Kestrine Professional 3.6. Monthly data as of 11/30/26.");
    service.statusMessage(line);
    QTest::qWait(5);
    auto* label = main.statusBar()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), line);
    EXPECT_EQ(service.currentStatusMessage(), line);

    open->showStatusText(&main);  // the mouse on an entry with a hint
    QTest::qWait(5);
    EXPECT_EQ(main.statusBar()->currentMessage(), QStringLiteral("Opens a new notebook"));
    EXPECT_FALSE(label->isVisible()) << "the hint covers the message";
    quit->showStatusText(&main);  // an entry without one clears the hint
    QTest::qWait(5);
    EXPECT_TRUE(main.statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), line);
    EXPECT_EQ(service.currentStatusMessage(), line);

    service.statusMessage(QString());
    EXPECT_TRUE(service.currentStatusMessage().isEmpty());
}

}  // namespace

// The font configuration library that a shown message box loads keeps caches it never frees.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT: name fixed by the sanitizer
    return "leak:libfontconfig\nleak:libfreetype\n";
}
