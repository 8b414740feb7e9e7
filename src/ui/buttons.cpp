/*
 * Connects the framework's buttons to overridable handlers: a press ends in Click(), a context
 * menu request in RightClick(), and Release() hides the widget and deletes it later. The option
 * group keeps its buttons in a QButtonGroup, whose order gives them their numbers, counted from 1.
 * A selection by the user or by SetValue() ends in AnyChange(), and m_programChange keeps the two
 * paths from reporting one change twice. Init() rebuilds the buttons present so far from the class
 * names in m_cButtonClasses.
 */
#include "ui/buttons.h"

#include <QContextMenuEvent>
#include <QShortcut>

#include "framework/factory.h"
#include "framework/meta_access.h"
#include "ui/font_rules.h"
#include "ui/qelform.h"
#include "ui/simple_controls.h"

namespace ui {

KES_REGISTER_CLASS(qelcommandbutton, "baseclass");
KES_REGISTER_CLASS(qelcancelbutton, "baseclass");
KES_REGISTER_CLASS(qelcommandgroup, "baseclass");
KES_REGISTER_CLASS(qeloptionbutton, "baseclass");
KES_REGISTER_CLASS(qeloptiongroup, "baseclass");

namespace {
// Deletion waits for the event loop, so a widget can release itself from inside its own handler.
void releaseWidget(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}
}  // namespace

// ---- qelcommandbutton

qelcommandbutton::qelcommandbutton(QWidget* parent) : QPushButton(parent) {
    setText(QStringLiteral("Ok"));
    applyBoldRule(this, true);
    // Click() is virtual and is looked up when the press happens, so an override in a derived
    // class runs although the connection is made in this constructor.
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void qelcommandbutton::Release() { releaseWidget(this); }

void qelcommandbutton::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

// ---- qelcancelbutton

qelcancelbutton::qelcancelbutton(QWidget* parent) : qelcommandbutton(parent) {
    setText(QStringLiteral("Cancel"));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // animateClick() leads to clicked(), so Esc reaches Click() by the same way as the mouse.
    connect(escape, &QShortcut::activated, this, [this] {
        if (isVisible() && isEnabled()) animateClick();
    });
}

void qelcancelbutton::Click() {
    // The button's own form: inside the main window, window() would answer the main window.
    QWidget* form = window();
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<qelform*>(up)) {
            form = up;
            break;
        }
    }
    form->hide();
    // A form with its own Release() gets to run it. Otherwise deletion is deferred, because this
    // button belongs to the form and is still executing.
    if (framework::hasMethod(form, QStringLiteral("Release"))) {
        (void)framework::callMethod(form, QStringLiteral("Release"));
    } else {
        form->deleteLater();
    }
}

// ---- qelcommandgroup, qeloptionbutton

void qelcommandgroup::Release() { releaseWidget(this); }
void qelcommandgroup::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

void qeloptionbutton::Release() { releaseWidget(this); }
void qeloptionbutton::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

// ---- qeloptiongroup

qeloptiongroup::qeloptiongroup(QWidget* parent) : QFrame(parent) {
    m_group.setExclusive(true);
    connect(&m_group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        // Moving the selection toggles two buttons, one off and one on; only the one going on is
        // reported. select() mutes this handler and reports by itself.
        if (checked && !m_programChange) AnyChange();
    });
}

bool qeloptiongroup::Init(const QVariantList&) {
    GetOptionButtons();
    return true;
}

void qeloptiongroup::adopt(QAbstractButton* button) {
    button->setParent(this);
    m_group.addButton(button);
}

QAbstractButton* qeloptiongroup::addButton(const QString& name, const QString& caption) {
    auto* button = new qeloptionbutton(this);
    button->setObjectName(name);
    button->setText(caption);
    adopt(button);
    button->show();
    return button;
}

QAbstractButton* qeloptiongroup::button(int number) const {
    const QList<QAbstractButton*> buttons = m_group.buttons();
    return number >= 1 && number <= buttons.size() ? buttons[number - 1] : nullptr;
}

QVariant qeloptiongroup::GetValue() const {
    const QList<QAbstractButton*> buttons = m_group.buttons();
    // With nothing checked the index is -1, which becomes the number 0; the second button has
    // index 1 and number 2.
    const int index = static_cast<int>(buttons.indexOf(m_group.checkedButton()));
    if (m_lReturnCaption) return index >= 0 ? buttons[index]->text() : QString();
    return index + 1;
}

void qeloptiongroup::select(int index) {
    m_programChange = true;
    const QList<QAbstractButton*> buttons = m_group.buttons();
    if (index < 0) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted while clearing.
        m_group.setExclusive(false);
        for (QAbstractButton* button : buttons) button->setChecked(false);
        m_group.setExclusive(true);
    } else {
        buttons[index]->setChecked(true);
    }
    m_programChange = false;
    // Runs even when the chosen button was already checked, a case in which no toggle signal
    // comes.
    AnyChange();
}

bool qeloptiongroup::SetValue(const QVariant& txValue, bool tlSearchCaption) {
    const QList<QAbstractButton*> buttons = m_group.buttons();
    if (tlSearchCaption) {
        const QString caption = txValue.toString();
        for (int i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->text().compare(caption, Qt::CaseInsensitive) == 0) {
                select(i);
                return true;
            }
        }
        return false;
    }
    if (!isNumber(txValue)) return false;
    const double n = txValue.toDouble();
    // The range is tested before the cast to int. 2.5 fails because it differs from 2; 3 passes
    // with three buttons and selects index 2.
    if (n < 1 || n > buttons.size() || n != static_cast<int>(n)) return false;
    select(static_cast<int>(n) - 1);
    return true;
}

// Works in two passes. Old buttons are noted and deleted from last to first, then new ones are
// created while the notes are read backwards: A, B, C are noted as C, B, A and come back as A, B,
// C, so their numbers stay the same.
void qeloptiongroup::GetOptionButtons() {
    const QList<QAbstractButton*> buttons = m_group.buttons();
    if (buttons.isEmpty()) return;

    struct Noted {
        QPoint pos;
        QString caption;
        QVariant value;
        QString name;
        QString className;
    };
    const QString classes = m_cButtonClasses;
    const QString fallback = QStringLiteral("qelOptionButton");
    QList<Noted> noted;
    for (qsizetype i = buttons.size() - 1; i >= 0; --i) {
        QAbstractButton* old = buttons[i];
        // The name loses its first character here. A button without a Value property yields an
        // invalid variant, and its successor's Value is then left alone.
        Noted entry{old->pos(), old->text(), old->property("Value"), old->objectName().mid(1), {}};
        if (classes.trimmed().isEmpty()) {
            entry.className = fallback;
        } else if (!classes.contains(u',')) {
            entry.className = classes.trimmed();
        } else {
            // A list: only the first button takes the first entry.
            const QString first = classes.section(u',', 0, 0).trimmed();
            entry.className = (i == 0 && !first.isEmpty()) ? first : fallback;
        }
        m_group.removeButton(old);
        delete old;
        noted.append(entry);
    }
    for (qsizetype i = noted.size() - 1; i >= 0; --i) {
        const Noted& entry = noted[i];
        QObject* created = framework::createObject(entry.className);
        auto* button = qobject_cast<QAbstractButton*>(created);
        // createObject() may have given nothing, or an object that is no button. That object is
        // deleted and a qeloptionbutton takes its place; adopt() then makes the group its owner.
        if (!button) {
            delete created;
            button = new qeloptionbutton;
        }
        button->setObjectName(entry.name);
        adopt(button);
        button->move(entry.pos);
        button->setText(entry.caption);
        if (entry.value.isValid()) button->setProperty("Value", entry.value);
        button->show();
    }
}

void qeloptiongroup::Release() { releaseWidget(this); }

void qeloptiongroup::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

}  // namespace ui
