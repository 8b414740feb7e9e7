#include "ui/grid.h"

#include <QContextMenuEvent>
#include <QHeaderView>

#include "framework/evaluator.h"
#include "framework/factory.h"
#include "ui/formcolor.h"
#include "ui/qeltextbox.h"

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
    if (!m_cHeaderClickMethod.trimmed().isEmpty()) (void)framework::evaluate(m_cHeaderClickMethod);
}

void qelHeader::Refresh() {
    if (m_cUpdateExpression.trimmed().isEmpty()) return;
    engine::Result<QVariant> result = framework::evaluate(m_cUpdateExpression);
    if (result) SetValue(result.value());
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

void qelColumn::Refresh() {
    m_header->Refresh();
    if (m_text) m_text->update();
}

// ---- qelgrid

qelgrid::qelgrid(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(0);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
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
}

bool qelgrid::Init(const QVariantList&) {
    ColorHeader();
    return true;
}

qelColumn* qelgrid::addColumn(const QString& name, const QString& caption) {
    auto* col = new qelColumn(this);
    col->setObjectName(name);
    m_columns.append(col);
    setColumnCount(static_cast<int>(m_columns.size()));
    auto* item = new QTableWidgetItem;
    QFont small = font();
    small.setPointSize(8);
    item->setFont(small);
    item->setTextAlignment(Qt::AlignCenter);
    setHorizontalHeaderItem(columnCount() - 1, item);
    col->header()->setCaption(caption);
    return col;
}

qelColumn* qelgrid::column(int number) const {
    return number >= 1 && number <= m_columns.size() ? m_columns[number - 1] : nullptr;
}

void qelgrid::showHeader(const qelHeader* header) {
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i]->header() != header) continue;
        QTableWidgetItem* item = horizontalHeaderItem(i);
        if (!item) return;
        item->setText(header->caption());
        if (header->foreColor().isValid()) item->setForeground(header->foreColor());
        if (header->backColor().isValid()) item->setBackground(header->backColor());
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
    viewport()->update();
    ColorHeader();
}

void qelgrid::Release() {
    hide();
    deleteLater();
}

void qelgrid::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace ui
