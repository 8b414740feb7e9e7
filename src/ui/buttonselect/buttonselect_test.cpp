// The selection controls of buttonselect, on forms inside a real main window.
#include "ui/buttonselect/buttonselect.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "framework/factory.h"
#include "framework/test_application.h"
#include "platform/scripted_message_service.h"
#include "ui/buttonselect/form_fixture.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

namespace ui::buttonselect {
namespace {

using ButtonSelect = ui::testing::FormFixture;

QString shown(selection::SelectionBase* control) { return control->results()->text(); }

TEST_F(ButtonSelect, ValuesAreKeptAsGivenAndShownByType) {
    auto* control = place<qelbuttonselect>("buttonselect,qelbuttonselect");
    auto* date = place<qeldateselect>("buttonselect,qeldateselect", 80);
    ASSERT_TRUE(control && date);
    struct Case {
        const char* what;
        selection::SelectionBase* control;
        QVariant value;
        QString text;
    };
    const Case cases[] = {
        {"text", control, QString("  two sides  "), QString("  two sides")},
        {"true", control, true, "Yes"},
        {"false", control, false, "No"},
        {"null", control, QVariant(), ""},
        {"typed null", control, QVariant(QMetaType::fromType<QString>()), ""},
        {"number", control, 12.5, "12.5"},
        {"integer", control, 42, "42"},
        {"object", control, QVariant::fromValue<QObject*>(m_form.data()), ""},
        {"date, default pattern", date, QDate(2001, 3, 5), "March 5, 2001"},
        {"date-time", date, QDateTime(QDate(2001, 12, 25), QTime(10, 0)), "December 25, 2001"},
    };
    for (const Case& c : cases) {
        c.control->SetValue(c.value);
        EXPECT_EQ(shown(c.control), c.text) << c.what;
        EXPECT_EQ(c.control->GetValue(), c.value) << c.what << ": stored unchanged";
    }
    control->setProperty("cFormatString", "999.99");
    control->SetValue(12.5);
    EXPECT_EQ(shown(control), " 12.50");
}

TEST_F(ButtonSelect, TypingRulesOfTheBox) {
    auto* control = place<qelbuttonselect>("buttonselect,qelbuttonselect");
    auto* next = place<qelbuttonselect>("buttonselect,qelbuttonselect", 80);
    ASSERT_TRUE(control && next);
    control->SetValue(QString("abcdef"));
    QLineEdit* box = control->results();
    box->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(box->hasFocus());
    EXPECT_FALSE(box->hasSelectedText()) << "text not selected on entry";
    box->setCursorPosition(0);
    QTest::keyClicks(box, "xyz");
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->text(), "abcdef") << "letters and deleting keys are swallowed";
    EXPECT_EQ(control->GetValue(), "abcdef");
    struct Move {
        Qt::Key key;
        int position;
    };
    const Move moves[] = {
        {Qt::Key_End, 6}, {Qt::Key_Left, 5}, {Qt::Key_Home, 0}, {Qt::Key_Right, 1}};
    for (const Move& m : moves) {
        QTest::keyClick(box, m.key);
        EXPECT_EQ(box->cursorPosition(), m.position) << m.key;
    }
    // Nor do the shortcut menu's edit commands change it (Paste with text on the clipboard).
    ui::testing::MenuRecorder menus;
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    for (int item : {0, 2, 3}) {  // Cut, Paste, Clear
        SCOPED_TRACE(item);
        box->selectAll();
        menus.choose(item);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                box->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(box, &click);
        EXPECT_EQ(box->text(), "abcdef");
        EXPECT_EQ(control->GetValue(), "abcdef");
    }
    box->setCursorPosition(0);

    QTest::keyClick(box, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FALSE(box->hasFocus()) << "Tab still leaves the box";

    // With typing allowed the text goes into the value as typed, unformatted.
    control->setProperty("lTypingAllowed", true);
    control->SetValue(QString());
    box->setFocus();
    QTest::keyClicks(box, " C:\\DATA  ");
    EXPECT_EQ(control->GetValue(), " C:\\DATA  ");
    box->selectAll();
    menus.choose(3);  // Clear
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(box, &click);
    EXPECT_EQ(control->GetValue(), "") << "where typing is allowed the edit commands work";
}

TEST_F(ButtonSelect, DirectoryChosenOrCancelledAndAddBackslash) {
    auto* control = place<qeldirectoryselect>("buttonselect,qeldirectoryselect");
    ASSERT_NE(control, nullptr);
    control->SetValue(QString("D:\\START"));
    m_service->answerFile("C:\\DATA");
    control->selectButton()->click();
    EXPECT_EQ(control->GetValue(), "C:\\DATA\\");
    ASSERT_EQ(m_service->dialogs().size(), 1);
    EXPECT_EQ(m_service->dialogs()[0].kind, platform::FileDialogRequest::Kind::Directory);
    EXPECT_EQ(m_service->dialogs()[0].title, "Select directory");
    EXPECT_EQ(m_service->dialogs()[0].start, "D:\\START");

    m_service->answerFile("");  // cancelled
    control->selectButton()->click();
    EXPECT_EQ(control->GetValue(), "C:\\DATA\\") << "a cancelled dialog changes nothing";
    m_service->answerFile("/home/user/data/");
    control->selectButton()->click();
    EXPECT_EQ(control->GetValue(), "/home/user/data/") << "already ends in a separator";
    EXPECT_EQ(m_service->unexpected(), 0);

    struct Case {
        QString value;
        QString expected;
    };
    const Case cases[] = {
        {"C:\\DATA\\", "C:\\DATA\\"},
        {"C:\\DATA", "C:\\DATA\\"},
        {"  C:\\DATA  ", "C:\\DATA\\"},
        {"", "\\"},
    };
    for (const Case& c : cases) {
        control->SetValue(c.value);
        QMetaObject::invokeMethod(control, "AddBackslash");
        EXPECT_EQ(control->GetValue(), c.expected) << c.value.toStdString();
    }
}

TEST_F(ButtonSelect, FileChosenWithItsDialogTextsAndDescribedInTheToolTip) {
    auto* control = place<qelfileselect>("buttonselect,qelfileselect");
    ASSERT_NE(control, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath("prices.dbf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();

    control->setProperty("cExtensions", "DBF;TXT");
    m_service->answerFile(path);
    control->selectButton()->click();
    ASSERT_EQ(m_service->dialogs().size(), 1);
    const platform::FileDialogRequest request = m_service->dialogs()[0];
    EXPECT_EQ(request.kind, platform::FileDialogRequest::Kind::Open);
    EXPECT_EQ(request.labelText, "Open:");
    EXPECT_EQ(request.selectCaption, "File:");
    EXPECT_EQ(request.buttonType, 0);
    EXPECT_EQ(request.extensions, (QStringList{"dbf", "txt"}));
    EXPECT_EQ(control->GetValue(), path);
    const QString tip = control->results()->toolTip();
    EXPECT_TRUE(tip.startsWith("prices.dbf:     Size: 1,234 bytes     Modified: "))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QFileInfo(path).lastModified().toString("MM/dd/yyyy hh:mm:ss")));

    control->SetValue(dir.filePath("missing.dbf"));
    EXPECT_EQ(control->results()->toolTip(), "");
    m_service->answerFile("");
    control->selectButton()->click();
    EXPECT_EQ(control->GetValue(), dir.filePath("missing.dbf"));
}

// Runs ACTION on the calendar window once it is up (inside its modal wait).
void onCalendar(std::function<void(qelDateSelectCalendar*)> action) {
    QTimer::singleShot(0, [action] {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* calendar = qobject_cast<qelDateSelectCalendar*>(widget)) {
                if (calendar->isVisible()) {
                    action(calendar);
                    return;
                }
            }
        }
        ADD_FAILURE() << "no calendar window";
    });
}

TEST_F(ButtonSelect, CalendarCancelGivesTheStartingDateOrToday) {
    auto* control = place<qeldateselect>("buttonselect,qeldateselect");
    ASSERT_NE(control, nullptr);
    QString caption;
    Qt::WindowFlags flags;
    onCalendar([&](qelDateSelectCalendar* calendar) {
        caption = calendar->windowTitle();
        flags = calendar->parentWidget()->windowFlags();
        calendar->parentWidget()->close();  // the user cannot close it
        EXPECT_TRUE(calendar->isVisible());
        calendar->findChild<QPushButton*>("cmdCancel")->click();
    });
    control->selectButton()->click();
    EXPECT_EQ(caption, "Choose a date");
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint) << "no control box";
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(control->GetValue(), QDate::currentDate()) << "no date held: today";

    control->SetValue(QDate(2001, 3, 5));
    onCalendar([](qelDateSelectCalendar* calendar) {
        calendar->calendar()->setYear(2020);  // changed, then cancelled
        QTest::keyClick(calendar->findChild<QPushButton*>("cmdCancel"), Qt::Key_Escape);
    });
    control->selectButton()->click();
    EXPECT_EQ(control->GetValue(), QDate(2001, 3, 5));
    EXPECT_EQ(shown(control), "March 5, 2001");
}

TEST_F(ButtonSelect, CalendarOkGivesTheDateShownAndSitsUnderTheControl) {
    auto* control = place<qeldateselect>("buttonselect,qeldateselect");
    ASSERT_NE(control, nullptr);
    control->SetValue(QDate(2001, 3, 5));
    QPoint where;
    QPoint expected;
    QDate started;
    onCalendar([&](qelDateSelectCalendar* calendar) {
        started = calendar->calendar()->widget()->selectedDate();
        where = calendar->parentWidget()->pos();  // its frame inside the main window
        expected = QPoint(m_form->left() + control->x(),
                          m_form->top() + control->y() + control->height() + 24);
        calendar->calendar()->setMonth(2);
        calendar->calendar()->setDay(29);
        calendar->calendar()->setYear(2004);
        calendar->findChild<QPushButton*>("cmdOk")->click();
    });
    control->selectButton()->click();
    EXPECT_EQ(started, QDate(2001, 3, 5));
    EXPECT_EQ(where, expected);
    EXPECT_EQ(control->GetValue(), QDate(2004, 2, 29));

    // A control low in the window: the calendar would pass the bottom, so it is centred.
    control->move(20, 290);
    QRect frame;
    onCalendar([&](qelDateSelectCalendar* calendar) {
        frame = calendar->parentWidget()->geometry();
        calendar->findChild<QPushButton*>("cmdOk")->click();
    });
    control->selectButton()->click();
    const QRect host = m_main->area()->viewport()->rect();
    EXPECT_EQ(frame.top(), (host.height() - frame.height()) / 2);
    EXPECT_EQ(frame.left(), (host.width() - frame.width()) / 2);
}

TEST_F(ButtonSelect, CalendarStartsOnTodayWithoutADate) {
    struct Case {
        const char* what;
        QVariantList args;
        QDate expected;
    };
    const Case cases[] = {
        {"no argument", {}, QDate::currentDate()},
        {"a date", {QDate(1999, 12, 31)}, QDate(1999, 12, 31)},
        {"a text", {QString("1999-12-31")}, QDate::currentDate()},
        {"null", {QVariant()}, QDate::currentDate()},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QObject> made(
            framework::createObject("buttonselect,qelDateSelectCalendar", c.args));
        auto* calendar = qobject_cast<qelDateSelectCalendar*>(made.get());
        ASSERT_NE(calendar, nullptr) << c.what;
        EXPECT_EQ(calendar->property("dOriginalDate").toDate(), c.expected) << c.what;
        CalendarControl* control = calendar->calendar();
        EXPECT_EQ(QDate(control->year(), control->month(), control->day()), c.expected);
        EXPECT_EQ(control->property("month").toInt(), c.expected.month());
    }
}

// Runs ACTION on the directory window FORM once it is up (inside its modal wait).
void onForm(QObject* form, std::function<void()> action) {
    QTimer::singleShot(0, form, [action] { action(); });
}

TEST_F(ButtonSelect, DirectoryWindowOkAndCancel) {
    struct Case {
        const char* what;
        QVariantList args;
        QString typed;
        QString caption;
        QString value;
        bool enter = false;  // Enter in the box instead of a click on OK
    };
    const Case cases[] = {
        {"no caption, spaces", {}, "    ", "Select a directory", ""},
        {"caption, typed",
         {QString("Select a backup directory"), QString()},
         "  /tmp/backup  ",
         "Select a backup directory",
         "/tmp/backup"},
        {"empty caption", {QString(""), QString("")}, "C:\\DATA", "Select a directory", "C:\\DATA"},
        {"typed, Enter", {}, "/tmp/set", "Select a directory", "/tmp/set", true},
    };
    for (const Case& c : cases) {
        QPointer<QObject> made =
            framework::createObject("buttonselect,qelDirectorySelectForm", c.args);
        auto* form = qobject_cast<qelform*>(made.data());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), c.caption) << c.what;
        onForm(form, [&] {
            auto* control = form->findChild<qeldirectoryselect*>("cntDirectory");
            ASSERT_NE(control, nullptr);
            control->results()->setFocus();
            QTest::keyClicks(control->results(), c.typed);
            if (c.enter) {
                QTest::keyClick(control->results(), Qt::Key_Return);
            } else {
                form->findChild<QPushButton*>("cmdOk")->click();
            }
        });
        form->Show();
        ASSERT_FALSE(made.isNull()) << c.what << ": OK keeps the window for its caller";
        auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        ASSERT_NE(frame, nullptr) << "inside the main window";
        EXPECT_EQ(form->size(), QSize(350, 85)) << "shown at its own size";
        EXPECT_FALSE(frame->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(form->GetValue(), c.value) << c.what;
        form->Release();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(made.isNull());
    }

    QPointer<QObject> made = framework::createObject("buttonselect,qelDirectorySelectForm");
    auto* form = qobject_cast<qelform*>(made.data());
    onForm(form, [&] { form->findChild<QPushButton*>("cmdCancel")->click(); });
    form->Show();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull()) << "Cancel releases the window";
    EXPECT_TRUE(m_main->isVisible()) << "and leaves the main window alone";
}

}  // namespace
}  // namespace ui::buttonselect
