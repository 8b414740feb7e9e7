// AnyChange on user and program changes alike; Validation when the focus leaves, skipped while
// the user is cancelling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "ui/buttons.h"
#include "ui/list_controls.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/simple_controls.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace {

// Counts AnyChange calls of any control class.
template <class Base>
class Counting : public Base {
public:
    using Base::Base;
    // Replaces the base's hook without calling it, so the counter records how often the control
    // ran AnyChange and nothing the base does there takes place.
    void AnyChange() override { ++changes; }
    int changes = 0;
};

class Refusing : public qeltextbox {
public:
    using qeltextbox::qeltextbox;
    // Refuses whatever the text is. The counter tells a leave that was refused from one that was
    // accepted without asking.
    bool Validation() override {
        ++asked;
        return false;
    }
    int asked = 0;
};

class Hooks : public ::testing::Test {
protected:
    void SetUp() override { framework::testing::ensureApplication(); }
    // Shows WINDOW and waits until it is active, so focus changes happen.
    static bool activate(QWidget& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        // False when the window does not become active in time; callers assert on it, since their
        // focus checks would mean nothing then.
        return QTest::qWaitForWindowActive(&window);
    }
};

TEST_F(Hooks, AnyChangeRunsOnProgramAndUserChanges) {
    QWidget window;
    auto* text = new Counting<qeltextbox>(&window);
    auto* edit = new Counting<qeleditbox>(&window);
    auto* check = new Counting<qelcheckbox>(&window);
    auto* spin = new Counting<qelspinner>(&window);
    auto* combo = new Counting<qelcombobox>(&window);
    auto* list = new Counting<qellistbox>(&window);
    auto* group = new Counting<qeloptiongroup>(&window);
    combo->setAItems({QVariantList{QStringLiteral("A"), 1}, QVariantList{QStringLiteral("B"), 2}});
    list->setAItems({QStringLiteral("A"), QStringLiteral("B")});
    group->addButton(QStringLiteral("o1"), QStringLiteral("One"));
    group->addButton(QStringLiteral("o2"), QStringLiteral("Two"));
    // Spread out so that no control covers another where the mouse clicks land. The option buttons
    // are placed relative to the group, not the window.
    text->move(0, 0);
    check->move(0, 40);
    group->setGeometry(0, 80, 200, 80);
    group->button(1)->move(0, 0);
    group->button(2)->move(0, 30);
    ASSERT_TRUE(activate(window));

    // Program changes.
    text->SetValue(QStringLiteral("abc"));
    edit->SetValue(QStringLiteral("text"));
    check->SetValue(true);
    spin->SetValue(3);
    combo->SetValue(2);
    list->SetValue(1);
    group->SetValue(2);
    // Exactly 1 also shows that filling the lists and adding the buttons above did not count as
    // changes.
    for (int changes : {text->changes, edit->changes, check->changes, spin->changes, combo->changes,
                        list->changes, group->changes}) {
        EXPECT_EQ(changes, 1);
    }

    // User changes.
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("xy"));
    // One call from SetValue plus one for each key typed: 1 + 2 = 3.
    EXPECT_EQ(text->changes, 3);
    // Compares just the last two characters, so it holds whether the keys were added to "abc" or
    // replaced it.
    EXPECT_EQ(text->GetValue().toString().right(2), QStringLiteral("xy"));
    // Near the left edge at half height, where the click hits the box itself even if the widget is
    // wider than its content.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    EXPECT_EQ(check->changes, 2);
    EXPECT_EQ(check->GetValue(), QVariant(false));
    QTest::mouseClick(group->button(1), Qt::LeftButton, {}, QPoint(5, 5));
    // Choosing button 1 also switches button 2 off, yet the group reports a single change: 1
    // becomes 2.
    EXPECT_EQ(group->changes, 2);
    EXPECT_EQ(group->GetValue(), QVariant(1));
    edit->setFocus();
    QTest::keyClicks(edit->viewport(), QStringLiteral("q"));
    // At least one call more than the program change; how many a single key causes is left open.
    EXPECT_GE(edit->changes, 2);
}

// The focus leaves the guarded box three times, but Validation is asked just once, so the count
// stays at 1 after the first leave.
TEST_F(Hooks, ValidationHoldsTheFocusUnlessTheUserCancels) {
    qelform form;
    form.resize(300, 200);
    auto* guarded = new Refusing(&form);
    auto* other = new qeltextbox(&form);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &form);
    cancel->setProperty("lCancel", true);  // any object with a true lCancel
    guarded->move(10, 10);
    other->move(10, 50);
    cancel->move(10, 100);
    ASSERT_TRUE(activate(form));

    // Tab away: Validation refuses and the focus comes back.
    guarded->setFocus();
    QTest::keyClick(guarded, Qt::Key_Tab);
    // Runs the event loop so that the checks see where the focus settles. A count of 1 then means
    // that bringing the focus back did not ask again.
    QTest::qWait(20);
    EXPECT_EQ(guarded->asked, 1);
    EXPECT_TRUE(guarded->hasFocus());

    // After Esc, leaving is accepted without asking.
    QTest::keyClick(guarded, Qt::Key_Escape);
    other->setFocus(Qt::OtherFocusReason);
    QTest::qWait(20);
    EXPECT_EQ(guarded->asked, 1);
    EXPECT_TRUE(other->hasFocus());

    // Pressing the mouse on a cancel button is accepted without asking as well.
    guarded->setFocus();
    // An ordinary key after the Esc, so that the next leave is accepted because of the mouse press
    // and not the earlier Esc.
    QTest::keyClick(guarded, Qt::Key_A);
    // The press must come before the focus moves: the button has to be the one pressed when the
    // guarded box loses the focus.
    QTest::mousePress(cancel, Qt::LeftButton);
    cancel->setFocus(Qt::MouseFocusReason);
    QTest::qWait(20);
    EXPECT_EQ(guarded->asked, 1);
    QTest::mouseRelease(other, Qt::LeftButton);
}

TEST_F(Hooks, NonEditableTextBoxTakesOnlyNavigationKeys) {
    QWidget window;
    auto* shown = new qeltextboxnoedit(&window);
    ASSERT_TRUE(activate(window));
    shown->SetValue(QStringLiteral("12345"));
    EXPECT_EQ(shown->focusPolicy(), Qt::ClickFocus) << "skipped by Tab";
    // Click-only focus policy does not stop a program from setting the focus.
    shown->setFocus();
    QTest::qWait(5);
    // Behind the last character, where Backspace would remove the "5" and typed letters would be
    // appended if the box took them.
    shown->setCursorPosition(5);
    QTest::keyClicks(shown, QStringLiteral("abc"));
    QTest::keyClick(shown, Qt::Key_Backspace);
    QTest::keyClick(shown, Qt::Key_Delete);
    EXPECT_EQ(shown->text(), QStringLiteral("12345"));
    QTest::keyClick(shown, Qt::Key_Left);
    EXPECT_EQ(shown->cursorPosition(), 4);
    QTest::keyClick(shown, Qt::Key_Home);
    EXPECT_EQ(shown->cursorPosition(), 0);
    QTest::keyClick(shown, Qt::Key_End);
    EXPECT_EQ(shown->cursorPosition(), 5);
    EXPECT_EQ(shown->GetValue(), QVariant(QStringLiteral("12345")));
}

}  // namespace
}  // namespace ui
