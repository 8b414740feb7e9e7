// The selection controls of the controls library beside those of buttonselect.
#include "ui/controls/selection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include "framework/factory.h"
#include "ui/buttonselect/buttonselect.h"
#include "ui/buttonselect/form_fixture.h"

namespace ui::controls {
namespace {

using Selection = ui::testing::FormFixture;

// Creates the shared names from both libraries and compares their meta objects, which are equal
// only for one and the same class. That holds for qelellipsisbutton alone, which the controls
// library takes over with a using declaration. Names that a library does not register must give
// null.
TEST_F(Selection, BothLibrariesHoldTheirOwnClasses) {
    const char* shared[] = {"qelellipsisbutton", "qelbuttonselect", "qelfileselect",
                            "qeldirectoryselect", "qelDirectorySelectForm"};
    for (const char* name : shared) {
        std::unique_ptr<QObject> mine(framework::createObject(QStringLiteral("controls,") + name));
        std::unique_ptr<QObject> theirs(
            framework::createObject(QStringLiteral("buttonselect,") + name));
        ASSERT_NE(mine, nullptr) << name;
        ASSERT_NE(theirs, nullptr) << name;
        EXPECT_EQ(framework::className(mine.get()), name);
        const bool same = QString::fromLatin1(name) == "qelellipsisbutton";
        EXPECT_EQ(mine->metaObject() == theirs->metaObject(), same) << name;
    }
    EXPECT_EQ(framework::createObject("controls,qeldateselect"), nullptr);
    EXPECT_EQ(framework::createObject("controls,qelDateSelectCalendar"), nullptr);
    EXPECT_EQ(framework::createObject("buttonselect,qelgetfilebutton"), nullptr);
    EXPECT_EQ(framework::createObject("buttonselect,qelfilecreate"), nullptr);
}

TEST_F(Selection, TextsTrimmedHereAndKeptThere) {
    auto* mine = place<qelbuttonselect>("controls,qelbuttonselect");
    auto* theirs = place<buttonselect::qelbuttonselect>("buttonselect,qelbuttonselect", 80);
    ASSERT_TRUE(mine && theirs);
    struct Case {
        const char* what;
        QVariant given;
        QVariant mineValue;
        QString mineShown;
        QVariant theirValue;
        QString theirShown;
    };
    const QString spaced = QStringLiteral("  C:\\DATA  ");
    // Each row holds the input, then the value and shown text expected from the controls library,
    // then the same pair for buttonselect. An empty box reads as a single space in the first and
    // as an empty text in the second.
    const Case cases[] = {
        {"spaces", spaced, "C:\\DATA", spaced, spaced, "  C:\\DATA"},
        {"null", QVariant(), QVariant(), " ", QVariant(), ""},
        {"true", true, QVariant(), " ", true, "Yes"},  // not a text: ignored here
        {"number", 12.5, QVariant(), " ", 12.5, "12.5"},
        {"date", QDate(2001, 3, 5), QVariant(), " ", QDate(2001, 3, 5), ""},
    };
    for (const Case& c : cases) {
        // An ignored input leaves the previous value in place, so the control is emptied first;
        // otherwise the expected result would depend on the row before.
        mine->SetValue(QVariant());
        mine->SetValue(c.given);
        theirs->SetValue(c.given);
        EXPECT_EQ(mine->GetValue(), c.mineValue) << c.what;
        EXPECT_EQ(mine->results()->text(), c.mineShown) << c.what;
        EXPECT_EQ(theirs->GetValue(), c.theirValue) << c.what;
        EXPECT_EQ(theirs->results()->text(), c.theirShown) << c.what;
    }
    // The box behaves the same in both: typing only when allowed.
    mine->SetValue(QString("fixed"));
    mine->results()->setFocus();
    QTest::keyClicks(mine->results(), "abc");
    EXPECT_EQ(mine->results()->text(), "fixed");
    mine->setProperty("lTypingAllowed", true);
    // The cursor goes to the end without selecting, so the keys add to "fixed" instead of
    // replacing it. The trailing space survives in the value, which shows that typing does not
    // pass through the trimming in SetValue.
    mine->results()->end(false);
    QTest::keyClicks(mine->results(), " it ");
    EXPECT_EQ(mine->GetValue(), "fixed it ") << "typed text is taken as typed";
}

TEST_F(Selection, FileSelectWithoutToolTipAndItsOwnDialogText) {
    auto* file = place<qelfileselect>("controls,qelfileselect");
    ASSERT_NE(file, nullptr);
    // The answer has to be set before the click, because click() runs the whole dialog request
    // before it returns. The path names a file of the source tree, so an empty tool tip cannot be
    // put down to a missing file.
    m_service->answerFile(QStringLiteral(KES_SOURCE_DIR "/CMakeLists.txt"));
    file->selectButton()->click();
    ASSERT_EQ(m_service->dialogs().size(), 1);
    EXPECT_EQ(m_service->dialogs()[0].labelText, "Open");
    EXPECT_EQ(m_service->dialogs()[0].selectCaption, "File:");
    EXPECT_EQ(file->GetValue(), QStringLiteral(KES_SOURCE_DIR "/CMakeLists.txt"));
    EXPECT_EQ(file->results()->toolTip(), "") << "no description of the file here";
}

// The backslash comes from SelectClick and AddBackslash, not from SetValue: a chosen "C:\DATA"
// gains one, while a directly set "D:\BACKUP" is only trimmed. The second AddBackslash checks that
// repeating the call adds nothing.
TEST_F(Selection, DirectorySelectTrimsThroughItsBase) {
    auto* directory = place<qeldirectoryselect>("controls,qeldirectoryselect");
    ASSERT_NE(directory, nullptr);
    m_service->answerFile("C:\\DATA");
    directory->selectButton()->click();
    EXPECT_EQ(directory->GetValue(), "C:\\DATA\\");
    EXPECT_EQ(m_service->dialogs()[0].title, "Select directory");
    directory->SetValue(QString("  D:\\BACKUP  "));
    EXPECT_EQ(directory->GetValue(), "D:\\BACKUP");
    directory->AddBackslash();
    EXPECT_EQ(directory->GetValue(), "D:\\BACKUP\\");
    directory->AddBackslash();
    EXPECT_EQ(directory->GetValue(), "D:\\BACKUP\\");
}

TEST_F(Selection, DirectoryWindowOfThisLibrary) {
    // The guarded pointer becomes null when the window is deleted, so the test can tell a window
    // that is only hidden from one that is gone.
    QPointer<QObject> made = framework::createObject("controls,qelDirectorySelectForm");
    auto* form = qobject_cast<qelform*>(made.data());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->findChild<QPushButton*>("cmdCancel"), nullptr);
    ASSERT_NE(form->findChild<qelcancelbutton*>("Qelcancelbutton1"), nullptr);
    EXPECT_NE(form->findChild<qeldirectoryselect*>("cntDirectory"), nullptr);
    // Show handles events until the window is done, so the typing and the click must be scheduled
    // before it is called. Three typed spaces followed by OK must give an empty value.
    QTimer::singleShot(0, form, [form] {
        auto* control = form->findChild<qeldirectoryselect*>("cntDirectory");
        control->results()->setFocus();
        QTest::keyClicks(control->results(), "   ");
        form->findChild<QPushButton*>("cmdOk")->click();
    });
    form->Show();
    // OK must leave the window alive, because its value is read after Show returns; the caller
    // then releases it.
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(form->GetValue(), "");
    form->Release();

    made = framework::createObject("controls,qelDirectorySelectForm", {QString("Pick one")});
    form = qobject_cast<qelform*>(made.data());
    EXPECT_EQ(form->windowTitle(), "Pick one");
    QTimer::singleShot(0, form, [form] {
        QTest::keyClick(form->findChild<QPushButton*>("Qelcancelbutton1"), Qt::Key_Escape);
    });
    form->Show();
    // Deletion is deferred to an event, and no event loop is running at this point, so the pending
    // deletions are delivered by hand before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull()) << "Esc presses the cancel button, which releases the window";
    EXPECT_TRUE(m_main->isVisible());
}

TEST_F(Selection, GetFileButtonFillsTheObjectItNames) {
    auto* target = place<qeltextbox>("baseclass,qeltextbox");
    // The addresses below find the text box by this object name.
    target->setObjectName("txtFile");
    auto* button = place<qelgetfilebutton>("controls,qelgetfilebutton", 80);
    ASSERT_TRUE(target && button);
    EXPECT_EQ(button->text(), "...");

    button->click();  // no return address: nothing is asked
    EXPECT_TRUE(m_service->dialogs().isEmpty());
    button->setProperty("cReturnAddress", "ThisForm.txtNothing");
    button->click();
    EXPECT_TRUE(m_service->dialogs().isEmpty()) << "an address naming no object";

    struct Case {
        const char* address;
        QString answer;
        QString value;
    };
    // The rows run in order and share one text box. The third is a cancelled dialog, so the box
    // still holds the second row's file while cFileName becomes empty. The rows also cover the
    // three ways to start an address: the window, the button itself and a bare member name.
    const Case cases[] = {
        {"ThisForm.txtFile", "/data/one.dbf", "/data/one.dbf"},
        {"this.parent.txtFile", "/data/two.dbf", "/data/two.dbf"},
        {"txtFile", "", "/data/two.dbf"},  // cancelled: unchanged
    };
    button->setProperty("cExtensions", "dbf");
    button->setProperty("cDialogText", "Table:");
    for (const Case& c : cases) {
        button->setProperty("cReturnAddress", c.address);
        m_service->answerFile(c.answer);
        button->click();
        EXPECT_EQ(target->GetValue(), c.value) << c.address;
        EXPECT_EQ(button->property("cFileName").toString(), c.answer) << c.address;
    }
    // One request for each row, the cancelled one included; the two clicks made before the loop
    // added none.
    ASSERT_EQ(m_service->dialogs().size(), 3);
    EXPECT_EQ(m_service->dialogs()[0].extensions, QStringList{"dbf"});
    EXPECT_EQ(m_service->dialogs()[0].labelText, "Table:");
    EXPECT_EQ(m_service->unexpected(), 0);
}

TEST_F(Selection, FileCreateProposesTheCurrentValue) {
    auto* create = place<qelfilecreate>("controls,qelfilecreate");
    ASSERT_NE(create, nullptr);
    create->setProperty("cSelectCaption", "Save the screen as:");
    create->setProperty("cExtensions", "txt");
    // The spaces around the name are trimmed on storing, so the dialog is expected to start from
    // "report.txt".
    create->SetValue(QString("  report.txt "));
    m_service->answerFile("/tmp/out.txt");
    create->selectButton()->click();
    ASSERT_EQ(m_service->dialogs().size(), 1);
    const platform::FileDialogRequest request = m_service->dialogs()[0];
    EXPECT_EQ(request.kind, platform::FileDialogRequest::Kind::Save);
    EXPECT_EQ(request.title, "Save the screen as:");
    EXPECT_EQ(request.start, "report.txt");
    EXPECT_EQ(request.extensions, QStringList{"txt"});
    EXPECT_EQ(create->GetValue(), "/tmp/out.txt");
    // An empty answer stands for a cancelled dialog, and the name chosen before must remain.
    m_service->answerFile("");
    create->selectButton()->click();
    EXPECT_EQ(create->GetValue(), "/tmp/out.txt");
}

}  // namespace
}  // namespace ui::controls
