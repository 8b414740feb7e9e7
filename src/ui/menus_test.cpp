// Shortcut menus: the edit items of the text controls, hook items, menus that open and do not.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>

#include "framework/globals.h"
#include "ui/buttons.h"
#include "ui/containers.h"
#include "ui/grid.h"
#include "ui/list_controls.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/simple_controls.h"
#include "ui/ui_test_support.h"

namespace ui {

// A hook that adds one item to the menu under construction and remembers whose menu it was.
class MenuHook : public QObject {
    Q_OBJECT

public:
    // When the lookup returns null the method leaves without touching its fields, so owner and
    // variable keep the null they started with and the expectations below would fail.
    Q_INVOKABLE void ShortcutMenu(const QString& name) {
        QMenu* menu = shortcutMenu(name);
        if (!menu) return;
        owner = menuObject();
        // Read while the menu is still being built: once it has closed the global no longer
        // exists, which the tests check, so a later lookup could not replace this copy.
        variable = framework::globalObject(QStringLiteral("loObject"));
        QAction* item = addMenuItem(*menu, QStringLiteral("\\<Hooked"));
        connect(item, &QAction::triggered, this, [this] { ++chosen; });
    }
    QObject* owner = nullptr;
    QObject* variable = nullptr;
    int chosen = 0;
};

namespace {

// The order matters twice: it is compared as a whole, and the tests choose by position, so 1 is
// Copy and 3 is Clear. A "-" stands for a separator.
const QStringList kEditItems{"Cu&t", "&Copy", "&Paste", "Cle&ar", "-", "Se&lect All"};

// sendEvent delivers synchronously, so the control's handler has returned before the next
// expectation runs.
void rightClick(QWidget* widget) {
    // Scroll areas take mouse menus through their viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) widget = area->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                            widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &event);
}

class Menus : public ::testing::Test {
protected:
    void SetUp() override { framework::testing::ensureApplication(); }
    testing::MenuRecorder m_menus;
};

TEST_F(Menus, TextHoldingControlsOfferTheSixEditItems) {
    qeltextbox text;
    qeleditbox edit;
    qelcombobox combo;
    qellistbox list;
    for (QWidget* widget : QList<QWidget*>{&text, &edit, &combo, &list}) {
        // The recorder is shared by the four controls and its count keeps growing, so each pass
        // compares with the count taken just before its own click.
        const int before = m_menus.shown();
        rightClick(widget);
        EXPECT_EQ(m_menus.shown(), before + 1) << widget->metaObject()->className();
        EXPECT_EQ(m_menus.items(), kEditItems) << widget->metaObject()->className();
    }
}

TEST_F(Menus, EditItemsActOnTheFocusedControl) {
    qelform form;
    auto* text = new qeltextbox(&form);
    form.show();
    // Keyboard focus takes effect only in the active window, and the edit items work on the
    // focused control.
    QApplication::setActiveWindow(&form);
    text->setFocus();
    text->SetValue(QStringLiteral("hello"));
    text->selectAll();
    // The choice is set before the click because the menu opens and closes within rightClick.
    m_menus.choose(1);  // Copy
    rightClick(text);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));
    text->selectAll();
    m_menus.choose(3);  // Clear
    rightClick(text);
    EXPECT_EQ(text->text(), QString());
}

TEST_F(Menus, ControlsWithoutItemsOpenOnlyWithHookItems) {
    qelform form;
    qelcheckbox check;
    qelcommandbutton button;
    qelcontainer container;
    for (QWidget* widget : QList<QWidget*>{&form, &check, &button, &container}) {
        rightClick(widget);
    }
    EXPECT_EQ(m_menus.shown(), 0);

    MenuHook hook;
    form.setOHook(&hook);
    // The hook's item is the only one in the menu, so position 0 picks it and chosen goes from 0
    // to 1.
    m_menus.choose(0);
    rightClick(&form);
    EXPECT_EQ(m_menus.shown(), 1);
    EXPECT_EQ(m_menus.items(), QStringList{"&Hooked"});
    EXPECT_EQ(hook.chosen, 1);
    EXPECT_EQ(hook.owner, &form);
    EXPECT_EQ(hook.variable, &form);
    EXPECT_FALSE(framework::globalExists(QStringLiteral("loObject"))) << "gone after the menu";

    // The hook is still attached, so an unchanged count of 1 shows that the flag, not a lack of
    // items, kept the menu away.
    form.m_lRightClick = false;
    rightClick(&form);
    EXPECT_EQ(m_menus.shown(), 1) << "lRightClick false: no menu";

    qellabel label;
    rightClick(&label);
    EXPECT_EQ(m_menus.shown(), 1) << "no menu opens on a label";
}

TEST_F(Menus, PagesAndHeadersAlwaysOpenWithASeparator) {
    qelpageframe frame;
    qelPage* page = frame.addPage(QStringLiteral("Page1"), QStringLiteral("One"));
    rightClick(page);
    EXPECT_EQ(m_menus.items(), QStringList{"-"});

    qelgrid grid;
    qelColumn* column = grid.addColumn(QStringLiteral("Column1"), QStringLiteral("H"));
    MenuHook hook;
    column->header()->setOHook(&hook);
    // Calls the header's method directly instead of sending an event. The count of 2 below is the
    // page's menu plus this one.
    column->header()->RightClick();
    EXPECT_EQ(m_menus.items(), (QStringList{"-", "&Hooked"}));
    EXPECT_EQ(hook.owner, column->header());
    EXPECT_EQ(m_menus.shown(), 2);
}

TEST_F(Menus, AccessKeyMarksBecomeMnemonics) {
    QMenu menu;
    // The "\<" mark turns into a single "&", while each literal ampersand is doubled so that Qt
    // draws it as text: "&&" becomes "&&&&".
    EXPECT_EQ(addMenuItem(menu, QStringLiteral("Save \\<As && more"))->text(),
              QStringLiteral("Save &As &&&& more"));
    EXPECT_TRUE(addMenuItem(menu, QStringLiteral("\\-"))->isSeparator());
}

}  // namespace
}  // namespace ui

#include "menus_test.moc"
