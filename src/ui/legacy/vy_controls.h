// Labels, lists, check boxes, option group, page frame, line, shape and timer of the legacy set.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>

#include "framework/framework_object.h"

class QRadioButton;

namespace ui::legacy {

class vylabel : public QLabel, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit vylabel(QWidget* parent = nullptr);
    QObject* asObject() override { return this; }
};

class vylargelabel : public QLabel, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit vylargelabel(QWidget* parent = nullptr);
    QObject* asObject() override { return this; }
};

class vylabelwrap : public vylabel {
    Q_OBJECT

public:
    explicit vylabelwrap(QWidget* parent = nullptr);
};

// Takes the background colour of its window when it initialises; a label made before it is put
// on its window takes it when it gets there.
class vylinelabel : public QLabel, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit vylinelabel(QWidget* parent = nullptr);
    bool Init(const QVariantList& args) override;
    QObject* asObject() override { return this; }

protected:
    bool event(QEvent* event) override;

private:
    void takeWindowColour();
    bool m_coloured = false;
};

// A drop-down list: a value is chosen from the list, never typed.
class vydropdown : public QComboBox, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit vydropdown(QWidget* parent = nullptr);
    QObject* asObject() override { return this; }
};

class vylistbox : public QListWidget, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit vylistbox(QWidget* parent = nullptr) : QListWidget(parent) {}
    QObject* asObject() override { return this; }
};

// A click makes the caption bold, except under an operating system whose version text holds
// "4.".
class vycheckbox : public QCheckBox, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    explicit vycheckbox(QWidget* parent = nullptr);
    Q_INVOKABLE virtual void Click();
    QObject* asObject() override { return this; }
};

// The operating system's version text ("Windows 6.1.7601", "linux 6.1.0-21-amd64").
QString osVersionText();
// True on the Windows shell of version 4: its version text holds "4.".
bool shellVersion4();

// A check box drawn as a button that stays pressed while checked.
class vypicturecheckbox : public QCheckBox, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(int Style READ graphicalStyle)

public:
    explicit vypicturecheckbox(QWidget* parent = nullptr) : QCheckBox(parent) {}
    int graphicalStyle() const { return 1; }
    QSize sizeHint() const override;
    QObject* asObject() override { return this; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Two option buttons: "Option1" (selected, value 1) and "Option2" (value 0). The group's Value is
// the number of the selected button, 0 when none.
class vyoptiongroup : public QFrame, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(int Value READ value WRITE setValue)
    Q_PROPERTY(int ButtonCount READ buttonCount)

public:
    explicit vyoptiongroup(QWidget* parent = nullptr);
    int value() const;
    // Selects button VALUE; any other number clears the selection.
    void setValue(int value);
    int buttonCount() const { return static_cast<int>(m_group.buttons().size()); }
    QRadioButton* button(int number) const;  // 1-based, null when out of range
    QObject* asObject() override { return this; }

private:
    QButtonGroup m_group;
};

// Two pages, "Page1" and "Page2".
class vypageframe : public QTabWidget, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(int PageCount READ count)
    Q_PROPERTY(int ActivePage READ activePage WRITE setActivePage)

public:
    explicit vypageframe(QWidget* parent = nullptr);
    int activePage() const { return currentIndex() + 1; }
    void setActivePage(int page) { setCurrentIndex(page - 1); }
    QObject* asObject() override { return this; }
};

class vyline : public QFrame, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit vyline(QWidget* parent = nullptr);
    QObject* asObject() override { return this; }
};

class vyshape : public QFrame, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit vyshape(QWidget* parent = nullptr);
    QObject* asObject() override { return this; }
};

class vytimer : public QTimer, public framework::FrameworkObject {
    Q_OBJECT

public:
    explicit vytimer(QObject* parent = nullptr) : QTimer(parent) {}
    QObject* asObject() override { return this; }
};

}  // namespace ui::legacy
