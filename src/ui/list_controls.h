// Edit box, combo box and list box of the framework.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVariant>

#include "ui/control_base.h"

namespace ui {

class qeleditbox : public QPlainTextEdit, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)

public:
    explicit qeleditbox(QWidget* parent = nullptr);
    Q_INVOKABLE QVariant GetValue() const { return m_value; }
    // Sets the value without checks (null shown as one blank) and runs AnyChange.
    Q_INVOKABLE bool SetValue(const QVariant& txValue);
    Q_INVOKABLE void Release() { releaseWidget(this); }
    void ShortcutMenu(QMenu& menu, const QString& tcMenuName) override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Keeps the height a whole number of lines.
    bool event(QEvent* event) override;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    QVariant m_value = QString();
    bool m_programChange = false;
    bool m_fitting = false;
};

// Rows of aItems: each element is a row (a QVariantList of columns) or a single value.
QVariantList rowOf(const QVariant& item);

// Drop-down list (no typing) over aItems: column 1 shown, column 2 bound.
class qelcombobox : public QComboBox, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(QVariantList aItems READ aItems WRITE setAItems)
    Q_PROPERTY(bool lReturnCaption MEMBER m_lReturnCaption)
    Q_PROPERTY(bool lActive MEMBER m_lActive)

public:
    static constexpr int kBoundColumn = 2;

    explicit qelcombobox(QWidget* parent = nullptr);
    // lReturnCaption: the text shown; else column 2 of the selected row (an empty text when no
    // row is selected or the row has no second column).
    Q_INVOKABLE QVariant GetValue() const;
    // Selects the first row whose bound column equals TXVALUE (none when no row does); runs
    // AnyChange when the selection changed.
    Q_INVOKABLE bool SetValue(const QVariant& txValue);
    Q_INVOKABLE bool GetActiveProperties() { return true; }
    Q_INVOKABLE void Release() { releaseWidget(this); }
    QVariantList aItems() const { return m_items; }
    void setAItems(const QVariantList& items);
    void ShortcutMenu(QMenu& menu, const QString& tcMenuName) override;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    QVariantList m_items{QVariant(QVariantList{QString()})};
    bool m_lReturnCaption = false;
    bool m_lActive = false;
};

// List over aItems (column 1 shown). The value is what was assigned, until the user selects a
// row: then the row's text, or its number when a number was assigned last.
class qellistbox : public QListWidget, public ControlBase {
    Q_OBJECT
    KES_MENU_PROPERTIES
    Q_PROPERTY(QVariant Value READ GetValue WRITE setValueProperty)
    Q_PROPERTY(QVariantList aItems READ aItems WRITE setAItems)
    Q_PROPERTY(bool lReturnCaption MEMBER m_lReturnCaption)
    Q_PROPERTY(int ListIndex READ listIndex WRITE setListIndex)

public:
    explicit qellistbox(QWidget* parent = nullptr);
    Q_INVOKABLE QVariant GetValue() const;
    // A number selects that row (1-based; 0 or out of range: none); a text the first row shown
    // with that text. Runs AnyChange.
    Q_INVOKABLE bool SetValue(const QVariant& txValue);
    Q_INVOKABLE void Release() { releaseWidget(this); }
    QVariantList aItems() const { return m_items; }
    void setAItems(const QVariantList& items);
    // The selected row, 1-based; 0 when none.
    int listIndex() const { return currentRow() + 1; }
    void setListIndex(int row) { setCurrentRow(row - 1); }
    void ShortcutMenu(QMenu& menu, const QString& tcMenuName) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Keeps the height a whole number of rows.
    bool event(QEvent* event) override;

private:
    void setValueProperty(const QVariant& value) { SetValue(value); }
    bool m_fitting = false;
    QVariant m_value = QString();
    QVariantList m_items;
    bool m_lReturnCaption = false;
    bool m_numericValue = false;
    bool m_programChange = false;
};

}  // namespace ui
