// Text and edit boxes of the legacy set: vytextbox (a null value shows "NA"), vytextboxnoedit and
// vytextboxnoeditthin (never take the focus), vycalcbox (the value of its tag's expression on
// every refresh), vytextboxfornotebook (read-only, trimmed, coloured by the record under it in a
// grid), vyeditbox (never takes the focus) and vyeditablebox.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>

#include "framework/framework_object.h"

namespace ui::legacy {

class vytextbox : public QLineEdit, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ value WRITE setValue)
    Q_PROPERTY(QString Tag MEMBER m_tag)

public:
    explicit vytextbox(QWidget* parent = nullptr);
    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);
    // Shows the value again.
    Q_INVOKABLE virtual void Refresh() { display(m_value); }
    QObject* asObject() override { return this; }

    // The text a value shows as: "NA" for null.
    static QString displayText(const QVariant& value);

protected:
    virtual void display(const QVariant& value);
    QString m_tag;

private:
    QVariant m_value = QString();
};

class vytextboxnoedit : public vytextbox {
    Q_OBJECT

public:
    explicit vytextboxnoedit(QWidget* parent = nullptr);
};

class vytextboxnoeditthin : public vytextboxnoedit {
    Q_OBJECT

public:
    explicit vytextboxnoeditthin(QWidget* parent = nullptr) : vytextboxnoedit(parent) {}
};

class vycalcbox : public vytextbox {
    Q_OBJECT

public:
    explicit vycalcbox(QWidget* parent = nullptr);
    // When the tag holds an expression, the value becomes its result, evaluated over the open
    // tables of the current workspace and the program's objects. A failing expression is a
    // run-time error of the box and leaves the value.
    void Refresh() override;
};

class vytextboxfornotebook : public vytextbox {
    Q_OBJECT

public:
    explicit vytextboxfornotebook(QWidget* parent = nullptr);

protected:
    void display(const QVariant& value) override;
    // The background becomes the colour held in the field color of the current record of the
    // grid's record source.
    void focusInEvent(QFocusEvent* event) override;
};

class vyeditbox : public QPlainTextEdit, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit vyeditbox(QWidget* parent = nullptr);
    QObject* asObject() override { return this; }
};

class vyeditablebox : public QPlainTextEdit, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit vyeditablebox(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}
    QObject* asObject() override { return this; }
};

}  // namespace ui::legacy
