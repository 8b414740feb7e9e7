// Simple controls: qellabel, qelline, qelseparator, qeltimer, qelhyperlink, qelimage, qelshape,
// qelspinner and qelcheckbox.
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVariant>

#include "statements/variant_kinds.h"
#include "ui/control_base.h"

namespace ui {

// The value is the caption; only a non-null text is accepted. No menu opens on a label.
class qellabel : public QLabel, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)

public:
    explicit qellabel(QWidget* parent = nullptr);
    Q_INVOKABLE QVariant GetValue() const { return text(); }
    Q_INVOKABLE bool SetValue(const QVariant& txValue);
    Q_INVOKABLE void ShowMenu() {}
    Q_INVOKABLE void Release() { releaseWidget(this); }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
};

class qelline : public QFrame, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit qelline(QWidget* parent = nullptr);
    Q_INVOKABLE void Release() { releaseWidget(this); }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }
};

class qelseparator : public QFrame, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit qelseparator(QWidget* parent = nullptr);
    Q_INVOKABLE void Release() { releaseWidget(this); }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }
};

class qeltimer : public QTimer, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit qeltimer(QObject* parent = nullptr) : QTimer(parent) {}
    Q_INVOKABLE void Release() { delete this; }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }
};

// Opens addresses in the desktop's browser.
class qelhyperlink : public QObject, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit qelhyperlink(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE bool NavigateTo(const QString& tcUrl);
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }
};

class qelimage : public StoredValueControl<QLabel> {
    Q_OBJECT
    KES_MENU_PROPERTIES
    KES_STORED_VALUE

public:
    explicit qelimage(QWidget* parent = nullptr) : StoredValueControl(parent) {}
};

class qelshape : public StoredValueControl<QFrame> {
    Q_OBJECT
    KES_MENU_PROPERTIES
    KES_STORED_VALUE

public:
    explicit qelshape(QWidget* parent = nullptr) : StoredValueControl(parent) {}
};

// Accepts only numbers.
class qelspinner : public QDoubleSpinBox, public ControlBase {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(bool lActive MEMBER m_lActive)

public:
    explicit qelspinner(QWidget* parent = nullptr);
    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE bool SetValue(const QVariant& txValue);
    Q_INVOKABLE bool GetActiveProperties() { return true; }
    Q_INVOKABLE void Release() { releaseWidget(this); }
    Q_INVOKABLE QString Error(int tnError, const QString& tcMethod, int tnLine) override {
        return FrameworkObject::Error(tnError, tcMethod, tnLine);
    }
    QObject* asObject() override { return this; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    QVariant m_value = 0.0;
    bool m_lActive = false;
    bool m_programChange = false;
};

// Accepts a logical value or a number 0, 1 or 2 (2: the third state).
class qelcheckbox : public QCheckBox, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)

public:
    explicit qelcheckbox(QWidget* parent = nullptr);
    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    Q_INVOKABLE bool SetValue(const QVariant& txValue);
    Q_INVOKABLE void Release() { releaseWidget(this); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    void userToggled(int state);
    QVariant m_value = false;
    bool m_programChange = false;
};

using errors::isNumber;

}  // namespace ui
