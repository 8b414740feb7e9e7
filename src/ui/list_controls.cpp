#include "ui/list_controls.h"

#include <QContextMenuEvent>
#include <QTimer>

#include "framework/factory.h"
#include "ui/simple_controls.h"
#include "ui/whole_numbers.h"

namespace ui {

KES_REGISTER_CLASS(qeleditbox, "baseclass");
KES_REGISTER_CLASS(qelcombobox, "baseclass");
KES_REGISTER_CLASS(qellistbox, "baseclass");

namespace {}  // namespace

QVariantList rowOf(const QVariant& item) {
    if (item.metaType().id() == QMetaType::QVariantList) return item.toList();
    return QVariantList{item};
}

// ---- qeleditbox

qeleditbox::qeleditbox(QWidget* parent) : QPlainTextEdit(parent) {
    trackInput();
    setTabChangesFocus(true);  // Tab moves on, as in every other control
    // Empty to begin with: the single blank shows a null value only.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_programChange) return;
        m_value = toPlainText();
        AnyChange();
    });
}

bool qeleditbox::SetValue(const QVariant& txValue) {
    m_value = txValue;
    m_programChange = true;
    setPlainText(txValue.isNull() || !txValue.isValid() ? QStringLiteral(" ") : txValue.toString());
    m_programChange = false;
    AnyChange();
    return true;
}

void qeleditbox::ShortcutMenu(QMenu& menu, const QString&) { addEditItems(menu); }

void qeleditbox::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    QTimer::singleShot(0, this, [this] { selectAll(); });
}

void qeleditbox::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    leaveControl(this, event);
}

void qeleditbox::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

bool qeleditbox::event(QEvent* event) {
    // A new size is made whole lines before the box lays out its viewport for it: the size it
    // was given is never laid out (its frame would be drawn at the wrong place).
    if (event->type() == QEvent::Resize && !m_fitting && placedByHand(this)) {
        const int chrome = 2 * frameWidth() + 2 * static_cast<int>(document()->documentMargin());
        const int wanted = wholeLineHeight(height(), fontMetrics().lineSpacing(), chrome);
        if (wanted != height()) {
            m_fitting = true;
            resize(width(), wanted);
            m_fitting = false;
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

// ---- qelcombobox

qelcombobox::qelcombobox(QWidget* parent) : QComboBox(parent) {
    trackInput();
    setEditable(false);
    setAItems(m_items);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { AnyChange(); });
}

void qelcombobox::setAItems(const QVariantList& items) {
    m_items = items;
    const QSignalBlocker block(this);
    clear();
    for (const QVariant& item : m_items) {
        const QString text = rowOf(item).value(0).toString();
        addItem(text);
        setItemData(count() - 1, text, Qt::ToolTipRole);  // item tips
    }
    setCurrentIndex(-1);
}

QVariant qelcombobox::GetValue() const {
    if (m_lReturnCaption) return currentText();
    const int row = currentIndex();
    if (row < 0 || row >= m_items.size()) return QString();
    const QVariantList columns = rowOf(m_items[row]);
    return columns.size() >= kBoundColumn ? columns[kBoundColumn - 1] : QVariant(QString());
}

bool qelcombobox::SetValue(const QVariant& txValue) {
    int found = -1;
    for (int row = 0; row < m_items.size() && found < 0; ++row) {
        const QVariantList columns = rowOf(m_items[row]);
        const QVariant bound =
            m_lReturnCaption ? columns.value(0) : columns.value(kBoundColumn - 1);
        if (bound == txValue) found = row;
    }
    setCurrentIndex(found);
    return true;
}

void qelcombobox::ShortcutMenu(QMenu& menu, const QString&) { addEditItems(menu); }

void qelcombobox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    leaveControl(this, event);
}

void qelcombobox::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

// ---- qellistbox

qellistbox::qellistbox(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_programChange) return;
        // The user's choice becomes the value, in the kind of value last assigned.
        if (m_numericValue) {
            m_value = row + 1;
        } else {
            m_value = row >= 0 ? item(row)->text() : QString();
        }
        AnyChange();
    });
}

void qellistbox::setAItems(const QVariantList& items) {
    m_items = items;
    m_programChange = true;
    clear();
    for (const QVariant& item : m_items) {
        auto* row = new QListWidgetItem(rowOf(item).value(0).toString(), this);
        row->setToolTip(row->text());  // item tips
    }
    setCurrentRow(-1);
    m_programChange = false;
}

QVariant qellistbox::GetValue() const {
    if (m_lReturnCaption) {
        const QListWidgetItem* row = currentItem();
        return row ? row->text() : QString();
    }
    return m_value;
}

bool qellistbox::SetValue(const QVariant& txValue) {
    m_value = txValue;
    m_programChange = true;
    if (isNumber(txValue)) {
        m_numericValue = true;
        const int row = clampedInt(txValue.toDouble());
        setCurrentRow(row >= 1 && row <= count() ? row - 1 : -1);
    } else {
        m_numericValue = false;
        const QString text = txValue.toString();
        int found = -1;
        for (int row = 0; row < count() && found < 0; ++row) {
            if (item(row)->text() == text) found = row;
        }
        setCurrentRow(found);
    }
    m_programChange = false;
    AnyChange();
    return true;
}

void qellistbox::ShortcutMenu(QMenu& menu, const QString&) { addEditItems(menu); }

bool qellistbox::event(QEvent* event) {
    // As the edit box: whole rows before the viewport is laid out.
    if (event->type() == QEvent::Resize && !m_fitting && placedByHand(this)) {
        const int row = count() > 0 ? sizeHintForRow(0) : fontMetrics().height() + 2;
        const int wanted = wholeLineHeight(height(), row, 2 * frameWidth());
        if (wanted != height()) {
            m_fitting = true;
            resize(width(), wanted);
            m_fitting = false;
            return true;
        }
    }
    return QListWidget::event(event);
}

void qellistbox::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    RightClick();
}

}  // namespace ui
