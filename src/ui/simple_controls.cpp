#include "ui/simple_controls.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include "framework/factory.h"
#include "ui/font_rules.h"

namespace ui {

KES_REGISTER_CLASS(qellabel, "baseclass");
KES_REGISTER_CLASS(qelline, "baseclass");
KES_REGISTER_CLASS(qelseparator, "baseclass");
KES_REGISTER_CLASS(qeltimer, "baseclass");
KES_REGISTER_CLASS(qelhyperlink, "baseclass");
KES_REGISTER_CLASS(qelimage, "baseclass");
KES_REGISTER_CLASS(qelshape, "baseclass");
KES_REGISTER_CLASS(qelspinner, "baseclass");
KES_REGISTER_CLASS(qelcheckbox, "baseclass");

qellabel::qellabel(QWidget* parent) : QLabel(parent) { applyBoldRule(this, false); }

bool qellabel::SetValue(const QVariant& txValue) {
    if (txValue.metaType().id() != QMetaType::QString || txValue.isNull()) return true;
    setText(txValue.toString());
    return true;
}

qelline::qelline(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::HLine); }

qelseparator::qelseparator(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::VLine); }

bool qelhyperlink::NavigateTo(const QString& tcUrl) {
    return QDesktopServices::openUrl(QUrl::fromUserInput(tcUrl));
}

qelspinner::qelspinner(QWidget* parent) : QDoubleSpinBox(parent) {
    trackInput();
    applyBoldRule(this, false);
    setRange(-1e15, 1e15);
    setDecimals(4);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (m_programChange) return;
        m_value = value;
        AnyChange();
    });
}

bool qelspinner::SetValue(const QVariant& txValue) {
    if (!isNumber(txValue)) return true;  // anything else is ignored
    m_value = txValue;
    m_programChange = true;
    setValue(txValue.toDouble());
    m_programChange = false;
    AnyChange();
    return true;
}

void qelspinner::focusInEvent(QFocusEvent* event) {
    QDoubleSpinBox::focusInEvent(event);
    QTimer::singleShot(0, this, [this] { selectAll(); });
}

void qelspinner::focusOutEvent(QFocusEvent* event) {
    QDoubleSpinBox::focusOutEvent(event);
    leaveControl(this, event);
}

qelcheckbox::qelcheckbox(QWidget* parent) : QCheckBox(parent) {
    setTristate(false);
    connect(this, &QCheckBox::stateChanged, this, &qelcheckbox::userToggled);
}

bool qelcheckbox::SetValue(const QVariant& txValue) {
    Qt::CheckState state;
    if (txValue.metaType().id() == QMetaType::Bool) {
        state = txValue.toBool() ? Qt::Checked : Qt::Unchecked;
    } else if (isNumber(txValue) && txValue.toDouble() >= 0 && txValue.toDouble() <= 2) {
        const double n = txValue.toDouble();
        state = n >= 2 ? Qt::PartiallyChecked : n >= 1 ? Qt::Checked : Qt::Unchecked;
    } else {
        return true;  // anything else is ignored
    }
    m_value = txValue;
    m_programChange = true;
    // Three states only while the value is the mixed one: the user's clicks then go between
    // checked and clear.
    setTristate(state == Qt::PartiallyChecked);
    setCheckState(state);
    m_programChange = false;
    AnyChange();
    return true;
}

void qelcheckbox::userToggled(int state) {
    if (m_programChange) return;
    if (state != Qt::PartiallyChecked && isTristate()) {
        m_programChange = true;
        setTristate(false);
        m_programChange = false;
    }
    const bool checked = state == Qt::Checked;
    if (m_value.metaType().id() == QMetaType::Bool) {
        m_value = checked;
    } else {
        m_value = state == Qt::PartiallyChecked ? 2 : (checked ? 1 : 0);
    }
    AnyChange();
}

void qelcheckbox::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

}  // namespace ui
