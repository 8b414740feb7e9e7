#include "ui/buttonselect/selection_base.h"

#include <QKeyEvent>

#include "ui/qelform.h"

namespace ui::selection {

QString withBackslash(const QString& value) {
    if (value.endsWith(u'\\') || value.endsWith(u'/')) return value;
    return value + u'\\';
}

QWidget* owningForm(QWidget* widget) {
    for (QWidget* up = widget; up; up = up->parentWidget()) {
        if (qobject_cast<qelform*>(up)) return up;
    }
    return widget ? widget->window() : nullptr;
}

qelellipsisbutton::qelellipsisbutton(QWidget* parent) : qelcommandbutton(parent) {
    setText(QStringLiteral("..."));
}

// ---- txtResults

SelectionBox::SelectionBox(SelectionBase* owner) : qeltextbox(owner), m_owner(owner) {
    setObjectName(QStringLiteral("txtResults"));
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_owner->typed(text); });
}

bool SelectionBox::takesEdits() const {
    return m_owner->typingAllowed() && qeltextbox::takesEdits();
}

void SelectionBox::keyPressEvent(QKeyEvent* event) {
    if (m_owner->typingAllowed()) {
        qeltextbox::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Home:
        case Qt::Key_End:
            qeltextbox::keyPressEvent(event);
            return;
        default:
            event->accept();  // swallowed: the value is chosen through the button
    }
}

void SelectionBox::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);  // the text is not selected on entry
}

// ---- the container

SelectionBase::SelectionBase(QWidget* parent)
    : qelcontainer(parent),
      m_results(new SelectionBox(this)),
      m_button(new qelellipsisbutton(this)) {
    m_button->setObjectName(QStringLiteral("cmdSelectButton"));
    connect(m_button, &QPushButton::clicked, this, [this] { SelectClick(); });
    resize(200, 24);
}

bool SelectionBase::SetValue(const QVariant& txValue) {
    m_value = txValue;
    showText(txValue);
    return true;
}

void SelectionBase::showText(const QVariant& text) {
    m_results->SetValue(text);
    update();
}

void SelectionBase::resizeEvent(QResizeEvent* event) {
    qelcontainer::resizeEvent(event);
    const int buttonWidth = std::min(width(), 24);
    m_results->setGeometry(0, 0, width() - buttonWidth, height());
    m_button->setGeometry(width() - buttonWidth, 0, buttonWidth, height());
}

}  // namespace ui::selection
