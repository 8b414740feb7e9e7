// Text boxes: qeltextbox (value protocol over a line edit, edit shortcut menu, validation on
// leaving), qeltextboxnoedit (shows a stored value that the keyboard cannot change) and
// qeltextboxnoeditclear.
#pragma once

#include <QLineEdit>
#include <QVariant>

#include "ui/control_base.h"

namespace ui {

// Shows TEXT, the display of VALUE, in BOX: from its start, a number to the right.
void showValueText(QLineEdit& box, const QString& text, const QVariant& value);

class qeltextbox : public QLineEdit, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(bool lActive MEMBER m_lActive)

public:
    explicit qeltextbox(QWidget* parent = nullptr);

    Q_INVOKABLE virtual QVariant GetValue() const { return m_value; }
    // Sets the value without checks, shows it (null as one blank) and runs AnyChange.
    Q_INVOKABLE virtual bool SetValue(const QVariant& txValue);
    Q_INVOKABLE void Release() { releaseWidget(this); }
    // Format and input mask from the database: nothing to read while no database is open.
    Q_INVOKABLE bool GetActiveProperties() { return true; }
    void ShortcutMenu(QMenu& menu, const QString& tcMenuName) override;
    // Whether the edit commands of the shortcut menu (Cut, Paste, Clear) may change the text.
    virtual bool takesEdits() const { return !isReadOnly(); }

protected:
    // The text shown for VALUE.
    static QString displayText(const QVariant& value);
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    QVariant m_value = QString();
    bool m_lActive = false;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    void userEdited(const QString& text);
};

class qeltextboxnoedit : public qeltextbox {
    Q_OBJECT
    Q_PROPERTY(QVariant xRealValue MEMBER m_xRealValue)

public:
    explicit qeltextboxnoedit(QWidget* parent = nullptr);

    QVariant GetValue() const override { return m_xRealValue; }
    // Stores the value in xRealValue, then SetDisplayValue shows it.
    bool SetValue(const QVariant& txValue) override;
    // Shows xRealValue; subclasses format it.
    Q_INVOKABLE virtual void SetDisplayValue();
    // The shown value is not typed over, nor cut, pasted or cleared.
    bool takesEdits() const override { return false; }

protected:
    // Only the arrows, Home, End, Enter, Esc and Tab reach the control.
    void keyPressEvent(QKeyEvent* event) override;

    QVariant m_xRealValue = QString();
};

class qeltextboxnoeditclear : public qeltextboxnoedit {
    Q_OBJECT

public:
    explicit qeltextboxnoeditclear(QWidget* parent = nullptr) : qeltextboxnoedit(parent) {}
};

}  // namespace ui
