#include "ui/qeltextbox.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTimer>

#include "framework/factory.h"
#include "ui/font_rules.h"

namespace ui {

KES_REGISTER_CLASS(qeltextbox, "baseclass");
KES_REGISTER_CLASS(qeltextboxnoedit, "baseclass");
KES_REGISTER_CLASS(qeltextboxnoeditclear, "baseclass");

void showValueText(QLineEdit& box, const QString& text, const QVariant& value) {
    const int type = value.metaType().id();
    const bool number =
        type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong;
    box.setAlignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    box.setText(text);
    if (!box.hasFocus()) box.setCursorPosition(0);  // a value wider than the box shows its start
}

qeltextbox::qeltextbox(QWidget* parent) : QLineEdit(parent) {
    trackInput();
    applyBoldRule(this, false);
    showValueText(*this, displayText(m_value), m_value);
    connect(this, &QLineEdit::textEdited, this, &qeltextbox::userEdited);
}

QString qeltextbox::displayText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral(" ");
    if (value.metaType().id() == QMetaType::Double) return QString::number(value.toDouble());
    return value.toString();
}

bool qeltextbox::SetValue(const QVariant& txValue) {
    m_value = txValue;
    showValueText(*this, displayText(txValue), txValue);
    AnyChange();
    return true;
}

void qeltextbox::userEdited(const QString& text) {
    switch (m_value.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong: {
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            m_value = ok ? QVariant(number) : QVariant(text);
            break;
        }
        default:
            m_value = text;
    }
    AnyChange();
}

void qeltextbox::ShortcutMenu(QMenu& menu, const QString&) { addEditItems(menu); }

void qeltextbox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    QTimer::singleShot(0, this, [this] { selectAll(); });  // text selected on entry
}

void qeltextbox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    leaveControl(this, event);
}

void qeltextbox::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

qeltextboxnoedit::qeltextboxnoedit(QWidget* parent) : qeltextbox(parent) {
    setFocusPolicy(Qt::ClickFocus);  // skipped by the Tab key
    setReadOnly(true);
}

bool qeltextboxnoedit::SetValue(const QVariant& txValue) {
    m_xRealValue = txValue;
    SetDisplayValue();
    return true;
}

void qeltextboxnoedit::SetDisplayValue() {
    showValueText(*this, displayText(m_xRealValue), m_xRealValue);
}

void qeltextboxnoedit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            qeltextbox::keyPressEvent(event);
            return;
        default:
            event->accept();  // swallowed
    }
}

}  // namespace ui
