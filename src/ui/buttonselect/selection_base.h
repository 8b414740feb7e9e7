// What the selection controls of both libraries share: a container holding the chosen value, the
// text box txtResults that shows it (and lets it be typed only when lTypingAllowed), and the
// button cmdSelectButton marked "..." that opens the control's dialog.
#pragma once

#include <QVariant>

#include "ui/buttons.h"
#include "ui/containers.h"
#include "ui/qeltextbox.h"

namespace ui::selection {

// Ends VALUE in one backslash: kept as it is when it already ends in a path separator.
QString withBackslash(const QString& value);
// The window (form) that holds WIDGET: the nearest qelform up the parent chain, else the
// top-level widget.
QWidget* owningForm(QWidget* widget);

class qelellipsisbutton : public qelcommandbutton {
    Q_OBJECT

public:
    explicit qelellipsisbutton(QWidget* parent = nullptr);
};

class SelectionBase;

// txtResults: shows the value; text not selected on entry. Unless the container allows typing,
// only the arrows, Home, End, Enter, Esc and Tab reach it. What the user types goes into the
// container's value as typed.
class SelectionBox : public qeltextbox {
    Q_OBJECT

public:
    explicit SelectionBox(SelectionBase* owner);
    // Without lTypingAllowed the value is only chosen through the button: the shortcut menu's
    // Cut, Paste and Clear change nothing either.
    bool takesEdits() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    SelectionBase* m_owner;
};

class SelectionBase : public qelcontainer {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(bool lTypingAllowed MEMBER m_lTypingAllowed)

public:
    explicit SelectionBase(QWidget* parent = nullptr);

    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE virtual bool SetValue(const QVariant& txValue);
    // The press of cmdSelectButton: opens the control's dialog. Nothing here.
    Q_INVOKABLE virtual void SelectClick() {}

    bool typingAllowed() const { return m_lTypingAllowed; }
    void setTypingAllowed(bool allowed) { m_lTypingAllowed = allowed; }
    qeltextbox* results() const { return m_results; }
    qelellipsisbutton* selectButton() const { return m_button; }
    // The user changed the box's text: the value becomes the text as typed.
    void typed(const QString& text) { m_value = text; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Shows TEXT in the box through its SetValue, then repaints the container.
    void showText(const QVariant& text);

    QVariant m_value = QString();

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }

    bool m_lTypingAllowed = false;
    SelectionBox* m_results;
    qelellipsisbutton* m_button;
};

}  // namespace ui::selection
