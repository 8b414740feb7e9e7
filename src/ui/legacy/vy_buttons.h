// Buttons and the toolbar of the legacy set: vycommandbutton, vycancel (Esc presses it, a click
// releases its own window), vyhelpbutton, vylargecommandbutton, vytoolbarbutton, vyvcrbutton and
// vytoolbar (hidden when destroyed).
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QToolBar>

#include "framework/framework_object.h"

class QShortcut;

namespace ui::legacy {

class vycommandbutton : public QPushButton, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit vycommandbutton(QWidget* parent = nullptr);
    // What a press does; connected to clicked().
    Q_INVOKABLE virtual void Click() {}
    QObject* asObject() override { return this; }
};

class vycancel : public vycommandbutton {
    Q_OBJECT

public:
    explicit vycancel(QWidget* parent = nullptr);
    // Hides and releases the form the button sits on (never the main window around it).
    void Click() override;

protected:
    // Esc is taken for the form the button sits on once it is placed there.
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QShortcut> m_escape;
};

class vyhelpbutton : public vycommandbutton {
    Q_OBJECT

public:
    explicit vyhelpbutton(QWidget* parent = nullptr);
    // Opens the application's help file at its default topic.
    void Click() override;
};

class vylargecommandbutton : public vycommandbutton {
    Q_OBJECT

public:
    explicit vylargecommandbutton(QWidget* parent = nullptr);
};

class vytoolbarbutton : public QPushButton, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit vytoolbarbutton(QWidget* parent = nullptr) : QPushButton(parent) {}
    QObject* asObject() override { return this; }
};

class vyvcrbutton : public vytoolbarbutton {
    Q_OBJECT

public:
    explicit vyvcrbutton(QWidget* parent = nullptr) : vytoolbarbutton(parent) {}
};

class vytoolbar : public QToolBar, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)

public:
    explicit vytoolbar(QWidget* parent = nullptr);
    ~vytoolbar() override;  // hides the toolbar first
    Q_INVOKABLE void Release();
    QObject* asObject() override { return this; }
};

}  // namespace ui::legacy
