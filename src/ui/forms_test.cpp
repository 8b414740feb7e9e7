// Forms, toolbars, colours, grids, option groups, page frames and containers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

#include "engine/session/session.h"
#include "framework/error_router.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/qelcustom.h"
#include "platform/scripted_message_service.h"
#include "ui/buttons.h"
#include "ui/containers.h"
#include "ui/formcolor.h"
#include "ui/grid.h"
#include "ui/list_controls.h"
#include "ui/main_window.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/qeltoolbar.h"
#include "ui/ui_test_support.h"

namespace ui {

// A data environment that records its calls.
class recordingenvironment : public framework::qelcustom {
    Q_OBJECT

public:
    static QStringList& calls() {
        static QStringList list;
        return list;
    }
    Q_INVOKABLE void OpenTables() { calls() << "OpenTables"; }
    Q_INVOKABLE void CloseTables() { calls() << "CloseTables"; }
};
KES_REGISTER_CLASS(recordingenvironment, "testenvironments");

class attachedform : public qelform {
    Q_OBJECT

public:
    attachedform() {
        m_lAttachDataEnvironment = true;
        m_cDataEnvironment = QStringLiteral("testenvironments,RecordingEnvironment");
    }
};
KES_REGISTER_CLASS(attachedform, "testforms");

namespace {

class Forms : public ::testing::Test {
protected:
    void SetUp() override { framework::testing::ensureApplication(); }
};

TEST_F(Forms, PrivateWorkspaceHasTheFormSettings) {
    qelform form;
    const engine::Settings& settings = form.workspace().settings();
    EXPECT_FALSE(settings.talk);
    EXPECT_FALSE(settings.safety);
    EXPECT_TRUE(settings.deleted);
    EXPECT_TRUE(settings.fullPath);
    EXPECT_TRUE(settings.exact);
    EXPECT_FALSE(settings.unique);
    EXPECT_TRUE(settings.century);
    EXPECT_FALSE(settings.exclusive) << "a private session";

    qeltoolbar toolbar;
    EXPECT_TRUE(toolbar.workspace().settings().century);
    EXPECT_FALSE(toolbar.workspace().settings().exact);
    EXPECT_NE(&form.workspace(), &qelform().workspace());
}

TEST_F(Forms, DataEnvironmentIsCreatedByNameWhileLoadingAndClosedOnDestruction) {
    recordingenvironment::calls().clear();
    QObject* created = framework::createObject(QStringLiteral("attachedform"));
    auto* form = qobject_cast<qelform*>(created);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->oDataEnvironment(), nullptr);
    EXPECT_EQ(recordingenvironment::calls(), QStringList{"OpenTables"});
    delete form;
    EXPECT_EQ(recordingenvironment::calls(), (QStringList{"OpenTables", "CloseTables"}));

    qelform plain;
    plain.setProperty("cDataEnvironment", QStringLiteral("recordingenvironment"));
    plain.Init({});
    EXPECT_EQ(plain.oDataEnvironment(), nullptr) << "lAttachDataEnvironment is false";
}

// A data environment class that does not exist is a run-time error of the form naming it.
TEST_F(Forms, DataEnvironmentClassThatDoesNotExistIsARoutedError) {
    std::vector<framework::ErrorEvent> routed;
    auto previous = framework::setErrorRouter([&routed](const framework::ErrorEvent& event) {
        routed.push_back(event);
        return QString();
    });
    qelform form;
    form.setProperty("lAttachDataEnvironment", true);
    form.setProperty("cDataEnvironment", QStringLiteral("testenvironments,NoSuchEnvironment"));
    form.Init({});
    framework::setErrorRouter(std::move(previous));
    EXPECT_EQ(form.oDataEnvironment(), nullptr);
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].object, &form);
    EXPECT_EQ(routed[0].number, engine::err::kClassNotFound);
    EXPECT_TRUE(
        routed[0].message.contains(QStringLiteral("NoSuchEnvironment"), Qt::CaseInsensitive))
        << routed[0].message.toStdString();
}

// A fresh edit box is empty; the single blank stands for null only.
TEST_F(Forms, EditBoxShowsOneBlankOnlyForNull) {
    qeleditbox edit;
    EXPECT_EQ(edit.toPlainText(), QString());
    EXPECT_EQ(edit.GetValue(), QString());
    edit.SetValue(QVariant());
    EXPECT_EQ(edit.toPlainText(), QStringLiteral(" "));
    edit.SetValue(QString());
    EXPECT_EQ(edit.toPlainText(), QString());
}

// Without the error subsystem a window keeps no error table, and HandleError falls back on the
// last-resort message box, whose No goes on.
TEST_F(Forms, WindowErrorsWithoutTheErrorSubsystem) {
    auto service = std::make_unique<platform::ScriptedMessageService>();
    platform::ScriptedMessageService* messages = service.get();
    auto previous = platform::setMessageService(std::move(service));
    qelform form;
    form.setObjectName("frmMain");
    qeltoolbar toolbar;
    QObject* windows[] = {&form, &toolbar};
    const platform::Answer answers[] = {platform::Answer::No, platform::Answer::Cancel};
    const char* words[] = {"Continue", "Cancel"};
    for (QObject* window : windows) {
        for (int i = 0; i < 2; ++i) {
            messages->answer(answers[i]);
            EXPECT_TRUE(framework::callMethod(window, "SetError",
                                              {QString("Click"), 3, QVariantList{1734}}));
            auto word = framework::callMethod(window, "HandleError");
            ASSERT_TRUE(word);
            EXPECT_EQ(word->toString(), QString::fromLatin1(words[i]));
        }
        EXPECT_FALSE(window->property("lErrorOccurred").toBool());
        const QVariantList table = window->property("aErrorInfo").toList();
        ASSERT_EQ(table.size(), 1);
        EXPECT_EQ(table[0].toList().size(), 12);
    }
    EXPECT_EQ(messages->boxes().size(), 4);
    platform::setMessageService(std::move(previous));
}

TEST_F(Forms, BorderStyles) {
    qelform none;
    none.setNBorderStyle(0);
    EXPECT_TRUE(none.windowFlags().testFlag(Qt::FramelessWindowHint));
    qelform sizable;
    sizable.resize(200, 100);
    sizable.setNBorderStyle(3);
    sizable.setProperty("WindowType", qelform::kModeless);
    sizable.Show();
    EXPECT_FALSE(sizable.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_NE(sizable.minimumSize(), sizable.maximumSize());
    qelform fixed;
    fixed.setProperty("WindowType", qelform::kModeless);
    fixed.Init({});
    fixed.resize(200, 100);  // the program sizes the form before showing it
    EXPECT_EQ(fixed.size(), QSize(200, 100));
    fixed.Show();
    EXPECT_EQ(fixed.nBorderStyle(), 2);
    EXPECT_EQ(fixed.minimumSize(), fixed.maximumSize());
    EXPECT_FALSE(fixed.windowFlags().testFlag(Qt::FramelessWindowHint));
    fixed.setProperty("Width", 250);  // and still may afterwards
    EXPECT_EQ(fixed.width(), 250);
}

TEST_F(Forms, TopLevelFormCloseRequestRunsExitApplication) {
    int exits = 0;
    framework::registerProcedure(framework::kExitApplication, [&exits](const QVariantList&) {
        ++exits;
        return QVariant();
    });
    qelformtop form;
    form.Init({});
    form.show();
    EXPECT_FALSE(form.close()) << "the procedure releases the form, not the close";
    EXPECT_EQ(exits, 1);
    auto* cancel = qobject_cast<qelcancelbutton*>(form.cancelButton());
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->property("lCancel").toBool());
    cancel->click();
    EXPECT_EQ(exits, 2);
    framework::unregisterProcedure(framework::kExitApplication);
    EXPECT_TRUE(form.close()) << "without the procedure the form closes";
}

TEST_F(Forms, ModalShowWaitsUntilHiddenUnlessWaitingIsOff) {
    qelform form;
    form.Init({});
    bool hiddenByTimer = false;
    QTimer::singleShot(10, [&] {
        hiddenByTimer = true;
        form.Hide();
    });
    form.Show();
    EXPECT_TRUE(hiddenByTimer) << "Show returned before the form was hidden";

    setModalWaitEnabled(false);
    qelform unattended;
    unattended.Init({});
    unattended.Show();  // returns at once
    EXPECT_TRUE(unattended.isVisible());
    setModalWaitEnabled(true);
}

TEST_F(Forms, CancelButtonHidesAndReleasesItsForm) {
    QPointer<qelform> form = new qelform;
    auto* cancel = new qelcancelbutton(form);
    form->setProperty("WindowType", qelform::kModeless);
    form->Show();
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    EXPECT_FALSE(form->isVisible());
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST_F(Forms, CancelButtonOfAFormInsideTheMainWindowReleasesTheFormOnly) {
    QPointer<MainWindow> main = new MainWindow;
    main->show();
    QPointer<qelform> form = new qelform;
    auto* cancel = new qelcancelbutton(form);
    form->setProperty("WindowType", qelform::kModeless);
    form->Show();
    ASSERT_NE(form->parentWidget(), nullptr);  // its frame inside the main window
    cancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    ASSERT_FALSE(main.isNull());
    EXPECT_TRUE(main->isVisible());
    delete main.data();
}

TEST_F(Forms, EscPressesTheCancelButton) {
    QPointer<qelform> form = new qelform;
    form->setProperty("WindowType", qelform::kModeless);
    auto* text = new qeltextbox(form);
    new qelcancelbutton(form);
    form->Show();
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Escape);
    QTest::qWait(300);  // the button animates its press
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "the cancel button's Click hides and releases the form";
}

TEST_F(Forms, FormsAreShownInsideTheMainWindowWhoseTitleFollowsTheCaption) {
    MainWindow main;
    framework::setMainWindowCaption(QStringLiteral("Kestrine Utilities"));
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Kestrine Utilities"));
    main.resize(600, 400);
    main.show();
    qelform* form = new qelform;
    form->resize(200, 100);
    form->setProperty("WindowType", qelform::kModeless);
    form->setProperty("AutoCenter", false);
    form->Show();
    EXPECT_EQ(main.area()->subWindowList().size(), 1);
    form->setLeft(7);
    form->setTop(12);
    EXPECT_EQ(form->left(), 7);
    EXPECT_EQ(form->top(), 12);
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.area()->subWindowList().isEmpty());
}

TEST_F(Forms, ColourSchemeTextParsing) {
    struct Case {
        const char* text;
        int fore;
        int back;
    } cases[] = {
        {"RGB(0,0,0,255,255,255)", 0, 0xFFFFFF},
        {"RGB(1,2,3,4,5,6)", 1 + 2 * 256 + 3 * 65536, 4 + 5 * 256 + 6 * 65536},
        {"RGB(255,0,0,0,0,128)", 255, 128 * 65536},
        {"RGB(", 0, 0},
        {"", 0, 0},
        {"RGB(999,x,5,1,2", 255 + 5 * 65536, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(schemeForeColor(QString::fromLatin1(c.text)), c.fore) << c.text;
        EXPECT_EQ(schemeBackColor(QString::fromLatin1(c.text)), c.back) << c.text;
    }
    EXPECT_EQ(toQColor(1 + 2 * 256 + 3 * 65536), QColor(1, 2, 3));
    const QString scheme = colorSchemeText(1, 2);
    EXPECT_TRUE(scheme.startsWith(QStringLiteral("RGB(")) && scheme.endsWith(u')'));
    EXPECT_EQ(scheme.count(u','), 5);
}

TEST_F(Forms, FormColourGivesTheFormTheSchemeColours) {
    qelform form;
    form.Init({});
    formcolor* colors = form.colors();
    EXPECT_EQ(form.palette().color(QPalette::Window), toQColor(colors->WindowsBackColor(1, 2)));
    EXPECT_EQ(form.palette().color(QPalette::WindowText), toQColor(colors->WindowsForeColor(1, 2)));
}

TEST_F(Forms, GridColoursItsHeadersOnEveryRefresh) {
    qelform form;
    auto* grid = new qelgrid(&form);
    grid->addColumn(QStringLiteral("Column1"), QStringLiteral("Name"));
    grid->addColumn(QStringLiteral("Column2"), QStringLiteral("Price"));
    grid->Init({});
    const QColor back = toQColor(form.colors()->WindowsBackColor(1, 2));
    EXPECT_EQ(testing::headerData(*grid, 1, Qt::BackgroundRole).value<QColor>(), back);
    grid->column(2)->header()->setColors(Qt::black, Qt::red);
    grid->Refresh();
    EXPECT_EQ(testing::headerData(*grid, 1, Qt::BackgroundRole).value<QColor>(), back);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), qelgrid::kRowHeight);
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST_F(Forms, HeaderEvaluatesItsClickMethodAndUpdateExpression) {
    framework::qelcustom probe;
    probe.SetValue(QStringLiteral("before"));
    framework::setGlobalObject(QStringLiteral("goProbe"), &probe);
    qelgrid grid;
    qelHeader* header = grid.addColumn(QStringLiteral("Column1"), QStringLiteral("H"))->header();
    header->setProperty("cUpdateExpression", QStringLiteral("goProbe.GetValue() + '!'"));
    header->Refresh();
    EXPECT_EQ(testing::headerData(grid, 0).toString(), QStringLiteral("before!"));
    header->setProperty("cHeaderClickMethod", QStringLiteral("goProbe.SetValue('clicked')"));
    emit grid.horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(probe.GetValue(), QVariant(QStringLiteral("clicked")));
    probe.SetValue(QVariant());
    grid.setProperty("lRefreshColumns", true);
    header->setProperty("cUpdateExpression", QStringLiteral("goProbe.GetValue()"));
    grid.Refresh();
    EXPECT_EQ(testing::headerData(grid, 0).toString(), QStringLiteral("NA"));
    framework::releaseGlobal(QStringLiteral("goProbe"));
}

TEST_F(Forms, OptionGroupRebuildsItsButtons) {
    qeloptiongroup group;
    group.addButton(QStringLiteral("Option1"), QStringLiteral("First"))->move(5, 10);
    group.addButton(QStringLiteral("Option2"), QStringLiteral("Second"))->move(5, 40);
    group.Init({});
    ASSERT_EQ(group.buttonCount(), 2);
    EXPECT_EQ(group.button(1)->text(), QStringLiteral("First"));
    EXPECT_EQ(group.button(2)->pos(), QPoint(5, 40));
    EXPECT_EQ(group.button(2)->objectName(), QStringLiteral("ption2"));
    EXPECT_NE(qobject_cast<qeloptionbutton*>(group.button(1)), nullptr);

    group.setProperty("cButtonClasses", QStringLiteral("qelcheckbox_is_not_a_class, x"));
    group.GetOptionButtons();
    EXPECT_EQ(group.buttonCount(), 2) << "an unknown class falls back to the option button";
    EXPECT_EQ(group.button(1)->text(), QStringLiteral("First"));
}

TEST_F(Forms, EditAndListBoxesShowWholeLines) {
    QWidget window;
    auto& edit = *new qeleditbox(&window);
    auto& list = *new qellistbox(&window);
    window.show();  // hidden widgets get their resize events only when shown
    const int line = edit.fontMetrics().lineSpacing();
    const int chrome =
        2 * edit.frameWidth() + 2 * static_cast<int>(edit.document()->documentMargin());
    edit.resize(100, chrome + 3 * line + line / 2);
    EXPECT_EQ(edit.height(), chrome + 3 * line);
    edit.resize(100, 1);
    EXPECT_EQ(edit.height(), chrome + line) << "at least one line";

    list.setAItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    const int row = list.sizeHintForRow(0);
    list.resize(100, 2 * list.frameWidth() + 2 * row + row / 2);
    EXPECT_EQ(list.height(), 2 * list.frameWidth() + 2 * row);
}

TEST_F(Forms, PageFrameAndContainer) {
    qelpageframe frame;
    EXPECT_EQ(frame.activePage(), 0);
    frame.addPage(QStringLiteral("Page1"), QStringLiteral("One"));
    frame.addPage(QStringLiteral("Page2"), QStringLiteral("Two"));
    frame.setCurrentIndex(1);
    frame.Init({});
    EXPECT_EQ(frame.activePage(), 1);
    EXPECT_EQ(frame.widget(0)->font().pointSize(), 8);

    qelcontainer container;
    auto* text = new qeltextbox(&container);
    container.SetEnabled(false);
    EXPECT_FALSE(text->isEnabled());
    EXPECT_FALSE(container.isEnabled());
    container.SetEnabled(true);
    EXPECT_TRUE(text->isEnabled());
}

}  // namespace
}  // namespace ui

#include "forms_test.moc"
