#include "ui/legacy/vy_grid.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "framework/factory.h"
#include "framework/workspace_access.h"
#include "ui/formcolor.h"
#include "ui/legacy/windows_colors.h"
#include "ui/qelform.h"
#include "ui/record_model.h"

namespace ui::legacy {

KES_REGISTER_CLASS(vygrid, "legacy");

namespace {

const char* const kCurrentControl = "CurrentControl";

// Creates the column's own control for a cell, and gives it the cell's value.
class ColumnControlDelegate : public QStyledItemDelegate {
public:
    explicit ColumnControlDelegate(vygrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QString classSpec = m_grid->columnControl(index.column() + 1);
        if (classSpec.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
        QObject* made = framework::createObject(classSpec);
        auto* control = qobject_cast<QWidget*>(made);
        if (!control) {
            delete made;
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
        control->setParent(parent);
        control->setProperty(kCurrentControl, true);
        return control;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (!editor->property(kCurrentControl).toBool()) {
            QStyledItemDelegate::setEditorData(editor, index);
            return;
        }
        editor->setProperty("Value", index.data(Qt::EditRole));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (!editor->property(kCurrentControl).toBool()) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && line->isReadOnly()) return;
        model->setData(index, editor->property("Value"), Qt::EditRole);
    }

private:
    vygrid* m_grid;
};

}  // namespace

vygrid::vygrid(QWidget* parent) : qelgrid(parent) {
    setItemDelegate(new ColumnControlDelegate(this));
    // After the grid's own handler of a new row, which puts the record pointer on it.
    auto follow = [this](const QModelIndex& current) {
        if (current != m_controlCell) openControl(current);
    };
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, follow);
    connect(selectionModel(), &QItemSelectionModel::currentColumnChanged, this, follow);
}

void vygrid::setColumnControl(int number, const QString& classSpec) {
    qelColumn* col = column(number);
    if (!col) return;
    col->setProperty(kCurrentControl, classSpec.trimmed());
    openControl(currentIndex());
}

QString vygrid::columnControl(int number) const {
    const qelColumn* col = column(number);
    return col ? col->property(kCurrentControl).toString() : QString();
}

QWidget* vygrid::currentControl() const {
    return m_controlCell.isValid() ? indexWidget(m_controlCell) : nullptr;
}

void vygrid::openControl(const QModelIndex& current) {
    QWidget* focus = QApplication::focusWidget();
    const bool focused = focus && (focus == this || isAncestorOf(focus));
    if (m_controlCell.isValid()) {
        closePersistentEditor(m_controlCell);
        m_controlCell = QPersistentModelIndex();
    }
    if (!current.isValid() || columnControl(current.column() + 1).isEmpty()) return;
    m_controlCell = current;
    openPersistentEditor(current);
    if (QWidget* control = indexWidget(current); control && focused) control->setFocus();
}

void vygrid::useWorkspace() {
    for (QObject* up = parent(); up; up = up->parent()) {
        if (qobject_cast<ui::qelform*>(up)) return;
    }
    setSession(&framework::currentWorkspace());
}

bool vygrid::Init(const QVariantList& args) {
    loadWindowsColors();
    useWorkspace();
    qelgrid::Init(args);
    ColorHeader();
    return true;
}

void vygrid::ColorHeader() {
    const QColor fore = toQColor(WindowsForeColor(1, 2));
    const QColor back = toQColor(WindowsBackColor(1, 2));
    for (int i = 1; i <= columnCount(); ++i) column(i)->header()->setColors(fore, back);
}

void vygrid::Refresh() {
    for (int i = 1; i <= columnCount(); ++i) column(i)->Refresh();
    RecordGridModel* model = recordModel();
    if (!model->bound()) {
        if (!recordSource().isEmpty()) setRecordSource(recordSource());
    } else {
        model->reload();
        const int row = model->pointerRow();
        if (row >= 0) setCurrentIndex(model->index(row, std::max(0, currentIndex().column())));
    }
    viewport()->update();
}

}  // namespace ui::legacy
