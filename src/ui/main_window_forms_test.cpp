// Forms as a user meets them: inside the program's main window, driven with the mouse and the
// keyboard. Size, decorations, modality, Cancel and the close box, the members' initialisation,
// and validation that refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

#include "engine/io/test_support.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "ui/buttons.h"
#include "ui/containers.h"
#include "ui/formcolor.h"
#include "ui/grid.h"
#include "ui/list_controls.h"
#include "ui/main_window.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/simple_controls.h"
#include "ui/ui_test_support.h"

namespace ui {

// A container that notes when its Init runs.
class initrecorder : public qelcontainer {
    Q_OBJECT

public:
    static QStringList& log() {
        static QStringList calls;
        return calls;
    }
    bool Init(const QVariantList&) override {
        log() << objectName();
        return true;
    }
};
KES_REGISTER_CLASS(initrecorder, "testcontrols");

namespace {

using engine::testing::TempDir;

class Counting : public qelcommandbutton {
public:
    using qelcommandbutton::qelcommandbutton;
    void Click() override { ++clicks; }
    int clicks = 0;
};

class Refusing : public qeltextbox {
public:
    using qeltextbox::qeltextbox;
    bool Validation() override {
        ++asked;
        return false;
    }
    int asked = 0;
};

// A form that refuses to close while KEEP is set.
class Keeping : public qelform {
public:
    bool keep = true;
    int asked = 0;
    bool QueryUnload() override {
        ++asked;
        return !keep;
    }
};

void settle() {
    QTest::qWait(5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class InMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        main = std::make_unique<MainWindow>();
        main->resize(800, 600);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        QApplication::setActiveWindow(main.get());
    }
    void TearDown() override {
        for (QPointer<qelform>& form : forms) delete form.data();
        main.reset();
        settle();
    }
    // A modeless form of SIZE, not yet shown.
    template <class Form = qelform>
    Form* makeForm(const QString& name, QSize size = {300, 160}) {
        auto* form = new Form;
        form->setObjectName(name);
        form->setProperty("WindowType", qelform::kModeless);
        form->resize(size);
        forms.append(form);
        return form;
    }
    static QMdiSubWindow* frameOf(qelform* form) {
        return qobject_cast<QMdiSubWindow*>(form->parentWidget());
    }

    std::unique_ptr<MainWindow> main;
    QList<QPointer<qelform>> forms;
};

TEST_F(InMainWindow, FormsKeepTheirDesignedSizeAndShowTheirControls) {
    // One laid out by a layout (as the utility window is), one placed by hand (as getname is).
    qelform* laidOut = makeForm(QStringLiteral("frmLaidOut"), {480, 220});
    auto* layout = new QGridLayout(laidOut);
    auto* list = new qellistbox(laidOut);
    auto* edit = new qeleditbox(laidOut);
    auto* ok = new qelcommandbutton(laidOut);
    layout->addWidget(list, 0, 0, 2, 1);
    layout->addWidget(edit, 0, 1);
    layout->addWidget(ok, 1, 1);
    qelform* byHand = makeForm(QStringLiteral("frmByHand"), {345, 110});
    auto* name = new qeltextbox(byHand);
    name->setGeometry(95, 10, 240, 22);
    auto* cancel = new qelcancelbutton(byHand);
    cancel->setGeometry(180, 75, 75, 25);

    for (qelform* form : {laidOut, byHand}) {
        const QSize designed = form->size();
        form->Init({});
        form->Show();
        settle();
        ASSERT_NE(frameOf(form), nullptr) << "shown inside the main window";
        EXPECT_EQ(form->size(), designed) << form->objectName().toStdString();
        EXPECT_EQ(frameOf(form)->size(), frameOf(form)->minimumSize()) << "fixed border";
        EXPECT_GE(frameOf(form)->width(), designed.width());
    }
    for (QWidget* control : std::initializer_list<QWidget*>{list, edit, ok, name, cancel}) {
        EXPECT_TRUE(control->isVisible());
        EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()))
            << control->metaObject()->className();
        EXPECT_GT(control->width(), 20);
    }
}

TEST_F(InMainWindow, WindowSettingsSurviveShowAndTheMainWindowFitsItsForm) {
    // The utility window's settings: no title bar, no maximise button, placed by program.
    main->resize(300 + 15, 160 + 25);
    QTest::qWait(5);
    qelform* bare = makeForm(QStringLiteral("frmBare"));
    bare->setProperty("TitleBar", false);
    bare->setProperty("MaxButton", false);
    bare->setProperty("AutoCenter", false);
    bare->Init({});
    bare->Show();
    bare->setProperty("Top", 12);
    bare->setProperty("Left", 7);
    settle();
    QMdiSubWindow* frame = frameOf(bare);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(frame->contentsMargins().top(), 0) << "no title bar";
    EXPECT_EQ(frame->pos(), QPoint(7, 12));
    EXPECT_TRUE(main->area()->rect().contains(frame->geometry()))
        << "frame " << frame->geometry().right() << "," << frame->geometry().bottom() << " area "
        << main->area()->width() << "x" << main->area()->height();

    // A title bar without the buttons switched off, and a form the user may not move.
    qelform* dialog = makeForm(QStringLiteral("frmDialog"));
    dialog->setProperty("MaxButton", false);
    dialog->setProperty("MinButton", false);
    dialog->setProperty("Closable", false);
    dialog->setProperty("Movable", false);
    dialog->Init({});
    dialog->Show();
    settle();
    frame = frameOf(dialog);
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    const QPoint title(frame->width() / 2, frame->contentsMargins().top() / 2);
    QTest::mouseDClick(frame, Qt::LeftButton, {}, title);
    settle();
    EXPECT_FALSE(frame->isMaximized()) << "a double click on the title does not maximise";
    const QPoint placed = frame->pos();
    frame->move(placed + QPoint(40, 30));  // as a drag of the title bar does
    settle();
    EXPECT_EQ(frame->pos(), placed);
    dialog->setProperty("Top", 5);
    EXPECT_EQ(dialog->top(), 5) << "the program still places it";
    QPointer<qelform> kept(dialog);
    frame->close();  // what the system menu's Close or Ctrl+F4 asks
    settle();
    ASSERT_FALSE(kept.isNull()) << "a form that is not Closable stays";
    EXPECT_TRUE(dialog->isVisible());

    dialog->setNBorderStyle(3);  // a later border style keeps the other settings
    EXPECT_FALSE(frame->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(InMainWindow, ModalFormTakesAllInputUntilItsWaitEnds) {
    qelform* other = makeForm(QStringLiteral("frmOther"));
    auto* otherButton = new Counting(other);
    otherButton->setGeometry(10, 10, 80, 25);
    auto* otherText = new qeltextbox(other);
    otherText->setGeometry(10, 50, 120, 22);
    otherText->SetValue(QStringLiteral("abc"));
    other->Init({});
    other->Show();
    qelform* modal = makeForm(QStringLiteral("frmModal"));
    modal->setProperty("WindowType", qelform::kModal);
    auto* modalButton = new Counting(modal);
    modalButton->setGeometry(10, 10, 80, 25);
    auto* done = new qelcancelbutton(modal);
    done->setGeometry(100, 10, 80, 25);
    modal->Init({});
    settle();
    otherText->setFocus();

    bool waited = false;
    QString typed;
    QTimer::singleShot(20, [&] {
        waited = true;
        QTest::mouseClick(otherButton, Qt::LeftButton);
        QTest::mouseClick(otherText, Qt::LeftButton);
        QTest::keyClicks(otherText, "xyz");
        QTest::keyClick(otherText, Qt::Key_Escape);  // another form's Esc
        typed = otherText->text();
        QTest::mouseClick(modalButton, Qt::LeftButton);
        QTest::mouseClick(done, Qt::LeftButton);  // ends the wait
    });
    QPointer<qelform> guard(modal);
    modal->Show();
    EXPECT_TRUE(waited) << "Show returned before the form was released";
    EXPECT_EQ(otherButton->clicks, 0) << "another form's button ran during the modal wait";
    EXPECT_EQ(typed, QStringLiteral("abc")) << "keys reached another form";
    EXPECT_EQ(modalButton->clicks, 1);
    settle();
    EXPECT_TRUE(guard.isNull());
    QTest::mouseClick(otherButton, Qt::LeftButton);
    EXPECT_EQ(otherButton->clicks, 1) << "input reaches the form again after the wait";

    // A modal form in a window of its own takes input itself, and only it does.
    qelform* own = makeForm(QStringLiteral("frmOwn"));
    own->setProperty("WindowType", qelform::kModal);
    own->setProperty("ShowWindow", qelform::kTopLevel);
    auto* ownButton = new Counting(own);
    ownButton->setGeometry(10, 10, 80, 25);
    own->Init({});
    QTimer::singleShot(20, [&] {
        QTest::mouseClick(ownButton, Qt::LeftButton);
        QTest::mouseClick(otherButton, Qt::LeftButton);
        own->Release();
    });
    own->Show();
    EXPECT_EQ(ownButton->clicks, 1);
    EXPECT_EQ(otherButton->clicks, 1);
}

// Enter that no control takes presses the focused button, else the form's default button:
// inside the main window, beside another form with a default button of its own, and in a window
// of its own.
TEST_F(InMainWindow, EnterPressesTheDefaultButtonOfTheFormInFront) {
    qelform* behind = makeForm(QStringLiteral("frmBehind"));
    auto* behindOk = new Counting(behind);
    behindOk->setGeometry(10, 100, 80, 25);
    behindOk->setDefault(true);
    behind->Init({});
    behind->Show();

    for (int showWindow : {qelform::kInMainWindow, qelform::kTopLevel}) {
        SCOPED_TRACE(showWindow == qelform::kTopLevel ? "own window" : "inside the main window");
        qelform* form = makeForm(QStringLiteral("frmFront%1").arg(showWindow), {320, 200});
        form->setProperty("ShowWindow", showWindow);
        auto* text = new qeltextbox(form);
        text->setGeometry(10, 10, 120, 22);
        auto* grid = new qelgrid(form);
        grid->setGeometry(10, 40, 200, 50);
        auto* other = new Counting(form);
        other->setGeometry(10, 100, 80, 25);
        auto* ok = new Counting(form);
        ok->setGeometry(100, 100, 80, 25);
        ok->setDefault(true);
        form->Init({});
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
        QApplication::setActiveWindow(form->window());

        struct Case {
            QWidget* focus;
            Qt::Key key;
            Counting* pressed;
        };
        const Case cases[] = {
            {text, Qt::Key_Return, ok},
            {grid, Qt::Key_Return, ok},
            {grid, Qt::Key_Enter, ok},
            {other, Qt::Key_Return, other},  // the button with the focus
        };
        for (const Case& c : cases) {
            const int before = c.pressed->clicks;
            const int behindBefore = behindOk->clicks;
            c.focus->setFocus();
            QTest::keyClick(c.focus, c.key);
            QTRY_COMPARE(c.pressed->clicks, before + 1);
            EXPECT_EQ(behindOk->clicks, behindBefore) << "the form behind kept its button";
        }
        ok->setEnabled(false);
        const int before = ok->clicks + other->clicks;
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(ok->clicks + other->clicks, before) << "a disabled default is not pressed";
        form->Hide();
    }
}

// A check box shows the mixed state only while its value is the mixed one; the user's clicks
// go between checked and clear.
TEST_F(InMainWindow, CheckBoxIsThreeStateOnlyWhileItsValueIsMixed) {
    qelform* form = makeForm(QStringLiteral("frmCheck"));
    auto* box = new qelcheckbox(form);
    box->setGeometry(10, 10, 120, 22);
    form->Init({});
    form->Show();
    struct Step {
        QVariant set;  // invalid: a click instead
        Qt::CheckState shown;
        QVariant value;
    };
    const Step steps[] = {
        {2, Qt::PartiallyChecked, 2}, {false, Qt::Unchecked, false}, {{}, Qt::Checked, true},
        {{}, Qt::Unchecked, false},   {2, Qt::PartiallyChecked, 2},  {{}, Qt::Checked, 1},
        {{}, Qt::Unchecked, 0},       {{}, Qt::Checked, 1},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++n);
        if (step.set.isValid()) {
            EXPECT_TRUE(box->SetValue(step.set));
        } else {
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        }
        EXPECT_EQ(box->checkState(), step.shown);
        EXPECT_EQ(box->isTristate(), step.shown == Qt::PartiallyChecked);
        EXPECT_EQ(box->GetValue(), step.value);
    }
}

TEST_F(InMainWindow, CancelAndEscReleaseTheirOwnFormOnly) {
    qelform* first = makeForm(QStringLiteral("frmFirst"), {240, 160});
    auto* firstCancel = new qelcancelbutton(first);
    firstCancel->setGeometry(10, 10, 80, 25);
    qelform* second = makeForm(QStringLiteral("frmSecond"), {240, 160});
    auto* secondText = new qeltextbox(second);
    secondText->setGeometry(10, 50, 120, 22);
    new qelcancelbutton(second);
    qelform* third = makeForm(QStringLiteral("frmThird"), {240, 160});
    new qelcancelbutton(third);
    int left = 0;
    for (qelform* form : {first, second, third}) {
        form->setProperty("AutoCenter", false);
        form->Init({});
        form->Show();
        form->setLeft(left);  // side by side, so that each click reaches its own form
        left += 250;
    }
    settle();
    ASSERT_EQ(QApplication::widgetAt(firstCancel->mapToGlobal(QPoint(5, 5))), firstCancel);
    QPointer<qelform> a(first), b(second), c(third);

    QTest::mouseClick(firstCancel, Qt::LeftButton);
    settle();
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_TRUE(main->isVisible()) << "Cancel closed the main window";

    secondText->setFocus();
    QTest::keyClick(secondText, Qt::Key_Escape);
    QTest::qWait(300);  // the button animates its press
    settle();
    EXPECT_TRUE(b.isNull()) << "Esc presses its own form's cancel button";
    EXPECT_FALSE(c.isNull()) << "and no other form's";
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->area()->subWindowList().size(), 1);
}

TEST_F(InMainWindow, TheCloseBoxReleasesTheFormAndItsTables) {
    TempDir dir;
    const std::string path = dir.file("people.dbf");
    const engine::FieldSpec fields[] = {{"ID", 'N', 5, 0}};
    ASSERT_TRUE(engine::Table::create(path, fields).ok());

    auto* keeping = makeForm<Keeping>(QStringLiteral("frmKeeping"));
    keeping->Init({});
    ASSERT_TRUE(keeping->workspace().use(path).ok());
    keeping->Show();
    settle();
    QPointer<qelform> form(keeping);
    frameOf(keeping)->close();  // the close box
    settle();
    ASSERT_FALSE(form.isNull()) << "QueryUnload kept the form";
    EXPECT_EQ(keeping->asked, 1);
    EXPECT_TRUE(keeping->isVisible());
    EXPECT_TRUE(*engine::tableInUseElsewhere(path));

    keeping->keep = false;
    frameOf(keeping)->close();
    settle();
    EXPECT_TRUE(form.isNull()) << "closing destroys the form";
    EXPECT_FALSE(*engine::tableInUseElsewhere(path)) << "its workspace's tables are closed";
    EXPECT_TRUE(main->area()->subWindowList().isEmpty());
}

TEST_F(InMainWindow, MembersInitialiseWithTheirFormInContainershipOrder) {
    initrecorder::log().clear();
    qelform* form = makeForm(QStringLiteral("frmMembers"), {400, 300});
    auto* outer = new initrecorder;
    outer->setObjectName(QStringLiteral("cntOuter"));
    outer->setParent(form);
    auto* inner = new initrecorder;
    inner->setObjectName(QStringLiteral("cntInner"));
    inner->setParent(outer);
    QObject* made = framework::createObject(QStringLiteral("initrecorder"));
    made->setObjectName(QStringLiteral("cntMade"));
    static_cast<QWidget*>(made)->setParent(form);
    auto* group = new qeloptiongroup(form);
    group->addButton(QStringLiteral("Option1"), QStringLiteral("First"));
    auto* pages = new qelpageframe(form);
    pages->addPage(QStringLiteral("Page1"), QStringLiteral("One"));
    auto* grid = new qelgrid(form);
    grid->addColumn(QStringLiteral("Column1"), QStringLiteral("Name"));
    grid->column(1)->header()->setColors(Qt::red, Qt::red);
    EXPECT_EQ(pages->activePage(), 0);

    form->Init({});
    EXPECT_EQ(initrecorder::log(), (QStringList{"", "cntInner", "cntOuter"}))
        << "contained before container; the factory's object is not initialised again";
    EXPECT_EQ(group->button(1)->objectName(), QStringLiteral("ption1")) << "buttons rebuilt";
    EXPECT_EQ(pages->activePage(), 1);
    EXPECT_EQ(testing::headerData(*grid, 0, Qt::BackgroundRole).value<QColor>(),
              toQColor(form->colors()->WindowsBackColor(1, 2)));
    delete made;
}

TEST_F(InMainWindow, RefusingValidationsKeepTheFocusWithoutSpinning) {
    qelform* form = makeForm(QStringLiteral("frmValid"));
    auto* first = new Refusing(form);
    first->setGeometry(10, 10, 120, 22);
    auto* second = new Refusing(form);
    second->setGeometry(10, 50, 120, 22);
    form->Init({});
    form->Show();
    settle();
    first->setFocus();
    QTest::qWait(5);
    ASSERT_TRUE(first->hasFocus());

    QTest::keyClick(first, Qt::Key_Tab);
    QTest::qWait(200);
    EXPECT_EQ(first->asked, 1);
    EXPECT_EQ(second->asked, 0) << "the refocus made the other control leave";
    EXPECT_TRUE(first->hasFocus());

    QTest::mouseClick(second, Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(first->asked, 2);
    EXPECT_EQ(second->asked, 0);
    EXPECT_TRUE(first->hasFocus());
}

TEST_F(InMainWindow, ControlsOnAFormTakeOnlyTheInputTheyAllow) {
    testing::MenuRecorder menus;
    qelform* form = makeForm(QStringLiteral("frmControls"), {400, 300});
    auto* shown = new qeltextboxnoedit(form);
    shown->setGeometry(10, 10, 150, 22);
    auto* readOnlyEdit = new qeleditbox(form);
    readOnlyEdit->setGeometry(10, 40, 150, 60);
    readOnlyEdit->setReadOnly(true);
    auto* text = new qeltextbox(form);
    text->setGeometry(10, 110, 150, 22);
    auto* next = new qeltextbox(form);
    next->setGeometry(10, 140, 150, 22);
    auto* disabled = new qeltextbox(form);
    disabled->setGeometry(200, 10, 150, 22);
    disabled->setEnabled(false);
    form->Init({});
    form->Show();
    settle();
    shown->SetValue(QStringLiteral("shown"));
    readOnlyEdit->SetValue(QStringLiteral("described"));
    text->SetValue(QStringLiteral("typed"));

    // Cut (item 0), Paste (2) and Clear (3) of the shortcut menu, with something to paste.
    struct Editor {
        QWidget* widget;
        ControlBase* control;
        std::function<QString()> content;
        bool changes;
    } editors[] = {
        {shown, shown, [shown] { return shown->text(); }, false},
        {readOnlyEdit, readOnlyEdit, [readOnlyEdit] { return readOnlyEdit->toPlainText(); }, false},
        {text, text, [text] { return text->text(); }, true},
    };
    for (const Editor& editor : editors) {
        for (int item : {0, 2, 3}) {
            QApplication::clipboard()->setText(QStringLiteral("pasted"));
            editor.widget->setFocus();
            QMetaObject::invokeMethod(editor.widget, "selectAll");
            const QString before = editor.content();
            menus.choose(item);
            editor.control->RightClick();
            EXPECT_EQ(editor.content() != before, editor.changes)
                << editor.widget->metaObject()->className() << " item " << item;
            if (editor.changes) text->SetValue(QStringLiteral("typed"));
        }
    }

    // Tab in an edit box moves on and leaves the text alone.
    auto* notes = new qeleditbox(form);
    notes->setGeometry(200, 40, 150, 60);
    notes->show();
    notes->SetValue(QStringLiteral("notes"));
    QWidget::setTabOrder(notes, next);
    notes->setFocus();
    QTest::keyClick(notes, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("notes"));

    // The form's colours leave the disabled look to the desktop.
    const QPalette desktop = QApplication::palette();
    EXPECT_EQ(disabled->palette().color(QPalette::Disabled, QPalette::Text),
              desktop.color(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(form->palette().color(QPalette::Disabled, QPalette::WindowText),
              desktop.color(QPalette::Disabled, QPalette::WindowText));
}

TEST_F(InMainWindow, OptionButtonsAndListBoxesKeepTheirValues) {
    qelform* form = makeForm(QStringLiteral("frmOptions"), {400, 300});
    auto* group = new qeloptiongroup(form);
    group->setGeometry(10, 10, 150, 80);
    group->addButton(QStringLiteral("Option1"), QStringLiteral("First"))
        ->setGeometry(5, 5, 100, 20);
    group->addButton(QStringLiteral("Option2"), QStringLiteral("Second"))
        ->setGeometry(5, 35, 100, 20);
    auto* list = new qellistbox(form);
    list->setGeometry(200, 10, 150, 120);
    list->setAItems({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    form->Init({});
    form->Show();
    settle();

    // The user's click selects the second button: the values follow.
    QTest::mouseClick(group->button(2), Qt::LeftButton);
    EXPECT_EQ(group->button(2)->property("Value"), QVariant(1));
    EXPECT_EQ(group->button(1)->property("Value"), QVariant(0));
    EXPECT_EQ(group->GetValue(), QVariant(2));
    group->GetOptionButtons();
    EXPECT_EQ(group->GetValue(), QVariant(2)) << "rebuilding keeps the selection";
    EXPECT_TRUE(group->button(1)->setProperty("Value", 1));
    EXPECT_TRUE(group->button(1)->isChecked()) << "assigning 1 selects the button";
    EXPECT_EQ(group->button(2)->property("Value"), QVariant(0));

    // What is assigned comes back, whether or not a row shows it.
    for (const QVariant& value : {QVariant(QStringLiteral("Gamma")),
                                  QVariant(QStringLiteral("Beta")), QVariant(2), QVariant(7)}) {
        list->SetValue(value);
        EXPECT_EQ(list->GetValue(), value) << value.toString().toStdString();
    }
    EXPECT_EQ(list->listIndex(), 0) << "7 selects no row";
    const QRect first = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(list->GetValue(), QVariant(1))
        << "the user's choice, as a number like the last value";
}

}  // namespace
}  // namespace ui

#include "main_window_forms_test.moc"
