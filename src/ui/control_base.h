// What the framework's controls share over their Qt widgets: the shortcut-menu protocol, the
// change and validation hooks, and the state that lets validation be skipped while the user is
// cancelling (the last key pressed, the widget the mouse went down on).
#pragma once

#include <QContextMenuEvent>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

#include "framework/framework_object.h"

class QAction;
class QFocusEvent;
class QMenu;
class QPoint;
class QWidget;

namespace ui {

// Presents MENU at POS and answers the action chosen (null: none). The default runs
// QMenu::exec; tests install one that picks an item without an event loop.
using MenuPresenter = std::function<QAction*(QMenu& menu, const QPoint& pos)>;
MenuPresenter setMenuPresenter(MenuPresenter presenter);

// While a shortcut menu is being built or shown: the menu under construction for NAME (null when
// none), and the object whose menu it is (also the variable loObject of the item actions).
QMenu* shortcutMenu(const QString& name);
QObject* menuObject();

// Adds a prompt written with the access-key marks ("Cu\<t", "\-" for a separator line).
QAction* addMenuItem(QMenu& menu, const QString& prompt);
// The six edit items (Cut, Copy, Paste, Clear, separator, Select All) acting on the focus widget.
void addEditItems(QMenu& menu);

// The input history validation consults.
struct InputState {
    int lastKey = 0;                  // Qt::Key of the last key press
    QPointer<QWidget> pressedWidget;  // where the last mouse press went
};
const InputState& inputState();
// Installs the application-wide filter that keeps inputState() (idempotent).
void trackInput();
// True when leaving a control must skip Validation: the last key was Esc, or the pointer is over
// (or was pressed on) an object with a logical lCancel property that is true.
bool cancelling();

// The height nearest below HEIGHT that shows a whole number of lines (at least one) of LINEHEIGHT
// plus CHROME (frames and margins).
int wholeLineHeight(int height, int lineHeight, int chrome);
// True when WIDGET is placed by hand, not by a layout of its parent.
bool placedByHand(const QWidget* widget);

// Hides WIDGET and destroys it once control is back in the event loop: Release of the controls.
void releaseWidget(QWidget* widget);

class ControlBase : public framework::FrameworkObject {
public:
    // Shortcut menu properties.
    QString m_cShortcutMenuName = QStringLiteral("shortcut");
    QPointer<QObject> m_oHook;
    bool m_lRightClick = true;

    // Builds the menu under cShortcutMenuName, lets the object and its hook add items, shows it
    // when it holds any item and runs the chosen action.
    void ShowMenu();
    // Adds the class's own items to MENU (named TCMENUNAME). Default: none.
    virtual void ShortcutMenu(QMenu& menu, const QString& tcMenuName) {}
    // Called on right click.
    void RightClick() {
        if (m_lRightClick) ShowMenu();
    }

    // Called after every change of value, by the user or by the program.
    virtual void AnyChange() {}
    // The verdict when the focus leaves the control; true lets it go.
    virtual bool Validation() { return true; }

protected:
    // Runs the validation protocol for a focus change; answers whether the focus may go.
    bool validateOnLeave();
    // Called from focusOutEvent of SELF: once the event that moved the focus has been handled
    // (so the press on a cancel button is known), runs the protocol and takes the focus back when
    // the verdict is false. Focus that leaves with the window or for a popup is not a leave.
    void leaveControl(QWidget* self, QFocusEvent* event);
};

// The body shared by the controls whose platform control holds no value of its own (image, shape,
// buttons, groups, containers, page frames): the value, kept without checks, and the shortcut
// menu on a right click. The class's Q_OBJECT body adds KES_STORED_VALUE for the meta-object
// system.
template <class Widget>
class StoredValueControl : public Widget, public ControlBase {
public:
    using Widget::Widget;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        event->accept();
        RightClick();
    }

    QVariant m_value = QString();
};

}  // namespace ui

// The value protocol and Release of a StoredValueControl, for its Q_OBJECT body.
#define KES_STORED_VALUE                                            \
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty) \
public:                                                             \
    Q_INVOKABLE QVariant GetValue() const { return m_value; }       \
    Q_INVOKABLE bool SetValue(const QVariant& txValue) {            \
        m_value = txValue;                                          \
        return true;                                                \
    }                                                               \
    Q_INVOKABLE void Release() { ::ui::releaseWidget(this); }       \
                                                                    \
private:                                                            \
    void setValueProperty(const QVariant& value) { SetValue(value); }

// The shortcut-menu properties of a control class, for its Q_OBJECT body.
#define KES_MENU_PROPERTIES                                                                \
    Q_PROPERTY(QString cShortcutMenuName MEMBER m_cShortcutMenuName)                       \
    Q_PROPERTY(QObject* oHook READ oHook WRITE setOHook)                                   \
    Q_PROPERTY(bool lRightClick MEMBER m_lRightClick)                                      \
public:                                                                                    \
    QObject* oHook() const { return m_oHook.data(); }                                      \
    void setOHook(QObject* hook) { m_oHook = hook; }                                       \
    Q_INVOKABLE void ShowMenu() { ControlBase::ShowMenu(); }                               \
    QObject* asObject() override { return this; }                                          \
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override { \
        return FrameworkObject::Error(tnError, tcMethod, tnLine);                          \
    }                                                                                      \
                                                                                           \
private:
