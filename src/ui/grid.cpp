#include "ui/grid.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>

#include "engine/session/session.h"
#include "framework/error_router.h"
#include "framework/evaluator.h"
#include "framework/factory.h"
#include "ui/formcolor.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/record_model.h"

namespace ui {

KES_REGISTER_CLASS(qelHeader, "baseclass");
KES_REGISTER_CLASS(qelColumn, "baseclass");
KES_REGISTER_CLASS(qelgrid, "baseclass");

// ---- qelHeader

qelHeader::qelHeader(QObject* parent) : QObject(parent) {}

bool qelHeader::SetValue(const QVariant& txValue) {
    m_value = txValue;
    setCaption(!txValue.isValid() || txValue.isNull() ? QStringLiteral("NA") : txValue.toString());
    return true;
}

void qelHeader::setCaption(const QString& caption) {
    m_caption = caption;
    apply();
}

void qelHeader::setColors(const QColor& fore, const QColor& back) {
    m_fore = fore;
    m_back = back;
    apply();
}

void qelHeader::apply() {
    for (QObject* up = parent(); up; up = up->parent()) {
        if (auto* grid = qobject_cast<qelgrid*>(up)) {
            grid->showHeader(this);
            return;
        }
    }
}

void qelHeader::Click() {
    if (m_cHeaderClickMethod.trimmed().isEmpty()) return;
    engine::Result<QVariant> result = framework::evaluate(m_cHeaderClickMethod);
    if (!result) {
        (void)framework::raiseError(*this, result.status().error(), QStringLiteral("Click"),
                                    m_cHeaderClickMethod);
    }
}

void qelHeader::Refresh() {
    if (m_cUpdateExpression.trimmed().isEmpty()) return;
    engine::Result<QVariant> result = framework::evaluate(m_cUpdateExpression);
    if (result) {
        SetValue(result.value());
    } else {
        (void)framework::raiseError(*this, result.status().error(), QStringLiteral("Refresh"),
                                    m_cUpdateExpression);
    }
}

void qelHeader::ShortcutMenu(QMenu& menu, const QString&) {
    addMenuItem(menu, QStringLiteral("\\-"));
}

// ---- qelColumn

qelColumn::qelColumn(QObject* parent) : QObject(parent), m_header(new qelHeader(this)) {
    m_header->setObjectName(QStringLiteral("hdrHeader"));
    m_text = new qeltextbox;
    m_text->setObjectName(QStringLiteral("txtText"));
}

qelColumn::~qelColumn() { delete m_text.data(); }

qelgrid* qelColumn::grid() const { return qobject_cast<qelgrid*>(parent()); }

void qelColumn::Refresh() {
    m_header->Refresh();
    if (m_text) m_text->update();
}

void qelColumn::setControlSource(const QString& source) {
    m_controlSource = source;
    if (qelgrid* owner = grid()) owner->columnsChanged();
}

void qelColumn::setReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    if (qelgrid* owner = grid()) owner->columnsChanged();
}

int qelColumn::width() const {
    qelgrid* owner = grid();
    if (!owner) return 0;
    for (int i = 1; i <= owner->columnCount(); ++i) {
        if (owner->column(i) == this) return owner->columnWidth(i - 1);
    }
    return 0;
}

void qelColumn::setWidth(int width) {
    qelgrid* owner = grid();
    if (!owner) return;
    for (int i = 1; i <= owner->columnCount(); ++i) {
        if (owner->column(i) == this) owner->setColumnWidth(i - 1, width);
    }
}

// ---- qelgrid

qelgrid::qelgrid(QWidget* parent) : QTableView(parent), m_model(new RecordGridModel(this)) {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    QFont small = font();
    small.setPointSize(8);  // columns and headers
    setFont(small);
    horizontalHeader()->setFont(small);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                if (qelColumn* col = column(horizontalHeader()->logicalIndexAt(pos) + 1)) {
                    col->header()->RightClick();
                }
            });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int index) {
        if (qelColumn* col = column(index + 1)) col->header()->Click();
    });
    m_model->setErrorSink(
        [this](const engine::Error& error, const QString& method, const QString& text) {
            (void)framework::raiseError(*this, error, method, text);
        });
    connect(m_model, &RecordGridModel::pointerRowChanged, this, &qelgrid::followPointer);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int) {
                m_topRow = first <= rowAt(0) ? rowAt(0) : -1;
            });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { keepScreen(first, last, true); });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int) {
                m_topRow = first <= rowAt(0) ? rowAt(0) : -1;
            });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { keepScreen(first, last, false); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_following && current.isValid()) m_model->setCurrentRow(current.row());
            });
}

qelgrid::~qelgrid() { m_model->unbind(); }

bool qelgrid::Init(const QVariantList&) {
    m_initialised = true;
    ColorHeader();
    if (!m_recordSource.isEmpty()) bindSource();
    return true;
}

qelColumn* qelgrid::addColumn(const QString& name, const QString& caption) {
    auto* col = new qelColumn(this);
    col->setObjectName(name);
    m_columns.append(col);
    m_model->setColumnCount(columnCount());
    col->header()->setCaption(caption);
    return col;
}

qelColumn* qelgrid::addColumn(qelColumn* column) {
    column->setParent(this);
    m_columns.append(column);
    m_model->setColumnCount(columnCount());
    showHeader(column->header());
    columnsChanged();
    return column;
}

qelColumn* qelgrid::column(int number) const {
    return number >= 1 && number <= m_columns.size() ? m_columns[number - 1] : nullptr;
}

void qelgrid::showHeader(const qelHeader* header) {
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i]->header() != header) continue;
        m_model->setHeader(i, header->caption(), header->foreColor(), header->backColor());
    }
}

void qelgrid::ColorHeader() {
    formcolor* colors = window() ? window()->findChild<formcolor*>() : nullptr;
    formcolor fallback;
    const formcolor& scheme = colors ? *colors : fallback;
    const QColor fore = toQColor(scheme.WindowsForeColor(1, 2));
    const QColor back = toQColor(scheme.WindowsBackColor(1, 2));
    for (qelColumn* col : m_columns) col->header()->setColors(fore, back);
}

void qelgrid::Refresh() {
    if (m_lRefreshColumns) {
        for (qelColumn* col : m_columns) col->Refresh();
    }
    if (m_model->bound()) {
        m_model->reload();
        followPointer(m_model->pointerRow());
    } else if (!m_recordSource.isEmpty()) {
        bindSource();
    }
    viewport()->update();
    ColorHeader();
}

void qelgrid::setRecordSource(const QString& alias) {
    m_recordSource = alias.trimmed();
    if (m_initialised || m_recordSource.isEmpty()) bindSource();
}

void qelgrid::setSession(engine::Session* session) {
    m_session = session;
    if (m_initialised && !m_recordSource.isEmpty()) bindSource();
}

engine::Session* qelgrid::session() const {
    if (m_session) return m_session;
    for (QObject* up = parent(); up; up = up->parent()) {
        if (auto* form = qobject_cast<qelform*>(up)) return &form->workspace();
    }
    return nullptr;
}

void qelgrid::columnsChanged() {
    if (m_initialised && !m_recordSource.isEmpty()) bindSource();
}

void qelgrid::bindSource() {
    if (m_recordSource.isEmpty()) {
        m_model->unbind();
        return;
    }
    QList<RecordColumn> columns;
    for (const qelColumn* col : m_columns) {
        columns.append(RecordColumn{col->controlSource(), col->readOnly()});
    }
    m_model->bind(session(), m_recordSource, columns);
    for (int i = 0; i < m_columns.size(); ++i) showHeader(m_columns[i]->header());
    if (m_model->bound()) followPointer(m_model->pointerRow());
}

int qelgrid::activeRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void qelgrid::followPointer(int row) {
    m_following = true;
    if (row < 0) {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    } else {
        const int column = std::max(0, currentIndex().column());
        setCurrentIndex(m_model->index(row, column));
        scrollTo(m_model->index(row, column));
    }
    m_following = false;
}

void qelgrid::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

QModelIndex qelgrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action != MoveHome && action != MoveEnd) return QTableView::moveCursor(action, modifiers);
    if (action == MoveEnd) m_model->revealBottom();
    const int rows = m_model->rowCount();
    if (rows == 0) return {};
    const int column = std::max(0, currentIndex().column());
    return m_model->index(action == MoveHome ? 0 : rows - 1, column);
}

void qelgrid::keepScreen(int first, int last, bool inserted) {
    const int top = m_topRow;
    m_topRow = -1;
    if (top < 0 || first > top) return;
    const int count = last - first + 1;
    const int row = inserted ? top + count : std::max(first, top - count);
    updateGeometries();
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(verticalScrollMode() == ScrollPerItem ? row : row * rowHeight(0));
}

}  // namespace ui
