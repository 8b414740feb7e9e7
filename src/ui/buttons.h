// Buttons of the framework: qelcommandbutton, qelcancelbutton, qelcommandgroup, qeloptionbutton
// and qeloptiongroup.
#pragma once

#include <QButtonGroup>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVariant>

#include "ui/control_base.h"

namespace ui {

class qelcommandbutton : public StoredValueControl<QPushButton> {
    Q_OBJECT
    KES_MENU_PROPERTIES
    KES_STORED_VALUE

public:
    explicit qelcommandbutton(QWidget* parent = nullptr);
    // What a press does; connected to clicked().
    Q_INVOKABLE virtual void Click() {}
};

// The window's cancel button: Esc presses it, and validation does not block its use (lCancel).
// Its Click hides the window and releases it.
class qelcancelbutton : public qelcommandbutton {
    Q_OBJECT
    Q_PROPERTY(bool lCancel MEMBER m_lCancel)

public:
    explicit qelcancelbutton(QWidget* parent = nullptr);
    void Click() override;

protected:
    bool event(QEvent* event) override;

private:
    void bindEscape();
    bool m_lCancel = true;
    QPointer<QShortcut> m_escape;
};

class qelcommandgroup : public StoredValueControl<QFrame> {
    Q_OBJECT
    KES_MENU_PROPERTIES
    KES_STORED_VALUE

public:
    explicit qelcommandgroup(QWidget* parent = nullptr) : StoredValueControl(parent) {}
};

// Its value follows its selection: 1 while selected, 0 otherwise (true and false when a logical
// value was assigned). Assigning a number or a logical value selects it when not 0 or false;
// any other value is kept as it is.
class qeloptionbutton : public StoredValueControl<QRadioButton> {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)

public:
    explicit qeloptionbutton(QWidget* parent = nullptr);
    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE bool SetValue(const QVariant& txValue);
    Q_INVOKABLE void Release() { releaseWidget(this); }

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    bool m_programChange = false;
};

// A group of option buttons. Its value is the number of the selected button (0: none).
class qeloptiongroup : public QFrame, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue)
    Q_PROPERTY(bool lReturnCaption MEMBER m_lReturnCaption)
    Q_PROPERTY(QString cButtonClasses MEMBER m_cButtonClasses)
    Q_PROPERTY(int ButtonCount READ buttonCount)

public:
    explicit qeloptiongroup(QWidget* parent = nullptr);

    // Rebuilds the buttons from cButtonClasses (GetOptionButtons).
    bool Init(const QVariantList& args) override;

    // lReturnCaption: the selected button's caption ("" when none); else its number (0 when none).
    Q_INVOKABLE QVariant GetValue() const;
    // With TLSEARCHCAPTION, selects the first button whose caption equals TXVALUE ignoring case;
    // else button TXVALUE (a number from 1 to the button count). False when nothing was selected.
    Q_INVOKABLE bool SetValue(const QVariant& txValue, bool tlSearchCaption = false);
    Q_INVOKABLE void GetOptionButtons();
    Q_INVOKABLE void Release() { releaseWidget(this); }

    // Adds a button of class qeloptionbutton named NAME with CAPTION at the end; answers it.
    QAbstractButton* addButton(const QString& name, const QString& caption);
    int buttonCount() const { return static_cast<int>(m_group.buttons().size()); }
    QAbstractButton* button(int number) const;  // 1-based; null when out of range

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void adopt(QAbstractButton* button);
    void select(int index);

    QButtonGroup m_group;
    bool m_lReturnCaption = false;
    QString m_cButtonClasses = QStringLiteral("qelOptionButton");
    bool m_programChange = false;
};

}  // namespace ui
