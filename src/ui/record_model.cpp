#include "ui/record_model.h"

#include <QColor>
#include <QTimer>
#include <algorithm>

#include "engine/bind/compiled_expr.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/expr_resolver.h"
#include "framework/table_text.h"

namespace ui {

namespace {

bool rowBuffered(engine::Buffering mode) {
    return mode == engine::Buffering::PessimisticRow || mode == engine::Buffering::OptimisticRow;
}

// Whether reading may move the pointer off the current record: a row buffer with pending changes
// would be committed by the move.
bool mayLeave(engine::WorkArea& area) {
    const engine::Table& table = area.table();
    return !(rowBuffered(table.buffering()) && table.hasPendingChanges());
}

// Puts the pointer of an area back where it was, running the move hooks, when it was moved.
class PointerKeeper {
public:
    explicit PointerKeeper(engine::WorkArea& area)
        : m_area(area), m_recno(area.recno()), m_eof(area.eof()), m_found(area.found()) {}
    ~PointerKeeper() {
        if (m_area.recno() != m_recno || m_area.eof() != m_eof) {
            (void)m_area.moveTo(m_recno, m_eof);
        }
        m_area.setFound(m_found);
    }
    PointerKeeper(const PointerKeeper&) = delete;
    PointerKeeper& operator=(const PointerKeeper&) = delete;

private:
    engine::WorkArea& m_area;
    std::uint32_t m_recno;
    bool m_eof;
    bool m_found;
};

// The alias and field of a control source that is a plain field reference ("NAME",
// "CUSTOMER.NAME"); empty when it is anything else.
struct FieldRef {
    QString alias;
    QString field;
};

bool isName(const QString& text) {
    if (text.isEmpty() || !(text[0].isLetter() || text[0] == u'_')) return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
}

FieldRef fieldRef(const QString& source) {
    const QString text = source.trimmed();
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0) return isName(text) ? FieldRef{{}, text} : FieldRef{};
    const QString alias = text.left(dot);
    const QString field = text.mid(dot + 1);
    if (isName(alias) && isName(field)) return FieldRef{alias, field};
    return {};
}

}  // namespace

struct RecordGridModel::Bound {
    RecordColumn def;
    std::unique_ptr<engine::bind::CompiledExpr> expr;
    framework::ObjectResolver objects;   // names that are not fields: globals and objects
    engine::WorkArea* target = nullptr;  // where an edit is written; null: read-only
    int fieldIndex = -1;
    int codepage = engine::text::sessionCodepage();  // of the column's text: its table's
    engine::Value scratch;
};

RecordGridModel::RecordGridModel(QObject* parent) : QAbstractTableModel(parent) {}

RecordGridModel::~RecordGridModel() { unbind(); }

engine::WorkArea* RecordGridModel::liveArea() const {
    if (!m_area || !m_area->used() || m_area->tablePtr() != m_table) return nullptr;
    return m_area;
}

void RecordGridModel::report(const engine::Status& status, const QString& method,
                             const QString& text) const {
    if (status.ok() || !m_errorSink) return;
    m_errorSink(status.error(), method, text);
}

void RecordGridModel::unbind() {
    if (!m_area && m_columns.empty()) return;
    beginResetModel();
    if (liveArea() && m_hookId) m_area->removeMoveHook(m_hookId);
    m_hookId = 0;
    m_area = nullptr;
    m_table = nullptr;
    m_session = nullptr;
    m_columns.clear();
    m_recnos.clear();
    m_rowOf.clear();
    m_blocks.clear();
    m_blockUse.clear();
    m_complete = false;
    endResetModel();
}

void RecordGridModel::bind(engine::Session* session, const QString& alias,
                           const QList<RecordColumn>& columns) {
    unbind();
    if (!session || alias.trimmed().isEmpty()) return;
    const std::string aliasText = alias.trimmed().toStdString();
    engine::Result<engine::WorkArea*> area = session->resolveArea(aliasText);
    if (!area || !(*area)->used()) {
        report(area ? engine::Status(engine::makeError(engine::err::kAliasNotFound, aliasText))
                    : area.status(),
               QStringLiteral("RecordSource"), alias);
        return;
    }
    beginResetModel();
    m_readFailed = false;
    m_session = session;
    m_area = *area;
    m_table = m_area->tablePtr();
    m_columnCount = std::max(m_columnCount, static_cast<int>(columns.size()));
    for (const RecordColumn& def : columns) {
        auto bound = std::make_unique<Bound>();
        bound->def = def;
        bound->codepage = m_table->textCodepage();
        if (!def.controlSource.trimmed().isEmpty()) {
            engine::bind::BindOptions options;
            options.outer = &bound->objects;
            engine::Result<std::string> source =
                framework::toTableText(def.controlSource, bound->codepage, "ControlSource");
            auto compiled =
                source ? engine::bind::compileFor(*session, m_area->number(), *source, options)
                       : engine::Result<engine::bind::CompiledExpr>(source.status());
            if (compiled) {
                bound->expr = std::make_unique<engine::bind::CompiledExpr>(std::move(*compiled));
            } else {
                report(compiled.status(), QStringLiteral("ControlSource"), def.controlSource);
            }
            const FieldRef ref = fieldRef(def.controlSource);
            engine::WorkArea* target = m_area;
            if (!ref.alias.isEmpty()) {
                auto named = session->resolveArea(ref.alias.toStdString());
                target = named && (*named)->used() ? *named : nullptr;
            }
            if (bound->expr && !def.readOnly && !ref.field.isEmpty() && target) {
                const int index = target->table().fieldIndex(ref.field.toStdString());
                if (index >= 0) {
                    bound->target = target;
                    bound->fieldIndex = index;
                    bound->codepage = target->table().fieldCodepage(index);
                }
            }
        }
        m_columns.push_back(std::move(bound));
    }
    m_hookId = m_area->addMoveHook([this](engine::WorkArea&) {
        if (!m_reading) pointerMoved();
        return engine::Status();
    });
    endResetModel();
}

void RecordGridModel::reload() {
    engine::WorkArea* area = liveArea();
    if (area && !mayLeave(*area)) {
        // Reading again would commit the pending row: the current row shows its pending values,
        // the others what was read before, until the pointer moves on.
        m_reloadPending = true;
        refreshCurrentRow();
        return;
    }
    m_reloadPending = false;
    beginResetModel();
    m_recnos.clear();
    m_rowOf.clear();
    m_blocks.clear();
    m_blockUse.clear();
    m_complete = false;
    m_readFailed = false;
    endResetModel();
}

void RecordGridModel::refreshCurrentRow() {
    engine::WorkArea* area = liveArea();
    if (!area || area->eof()) return;
    const auto found = m_rowOf.find(area->recno());
    if (found == m_rowOf.end()) return;
    const int row = found->second;
    const auto block = m_blocks.find(row / kBlockRows);
    if (block == m_blocks.end()) return;  // read when next shown
    std::vector<QVariant>& values = block->second[static_cast<size_t>(row % kBlockRows)];
    values.assign(m_columns.size(), {});
    for (size_t c = 0; c < m_columns.size(); ++c) {
        Bound& column = *m_columns[c];
        if (column.expr && column.expr->evalInto(column.scratch).ok()) {
            values[c] = framework::fromValue(column.scratch, column.codepage);
        }
    }
    emit dataChanged(index(row, 0), index(row, m_columnCount - 1));
}

void RecordGridModel::setColumnCount(int columns) {
    if (columns == m_columnCount) return;
    if (columns > m_columnCount) {
        beginInsertColumns({}, m_columnCount, columns - 1);
        m_columnCount = columns;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, columns, m_columnCount - 1);
        m_columnCount = columns;
        endRemoveColumns();
    }
}

void RecordGridModel::setHeader(int column, const QString& caption, const QColor& fore,
                                const QColor& back) {
    if (column < 0) return;
    if (static_cast<size_t>(column) >= m_headers.size()) m_headers.resize(column + 1);
    m_headers[column] = Header{caption, fore, back};
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// ---- rows

int RecordGridModel::discover(int wanted) {
    engine::WorkArea* area = liveArea();
    if (!area || m_complete || wanted <= 0) return 0;
    if (!mayLeave(*area)) return 0;
    m_reading = true;
    int added = 0;
    engine::Status status;
    {
        PointerKeeper keep(*area);
        if (m_recnos.empty()) {
            status = area->goTop();
        } else {
            status = area->go(m_recnos.back());
            if (status.ok()) status = area->skip(1);
        }
        while (status.ok() && !area->eof() && added < wanted) {
            const std::uint32_t recno = area->recno();
            if (m_rowOf.contains(recno)) break;  // the order changed under the model
            m_rowOf.emplace(recno, static_cast<int>(m_recnos.size()));
            m_recnos.push_back(recno);
            ++added;
            status = area->skip(1);
        }
        if (!status.ok() || area->eof() || added < wanted) m_complete = true;
    }
    m_reading = false;
    report(status, QStringLiteral("Refresh"), QStringLiteral("SKIP"));
    return added;
}

bool RecordGridModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && liveArea() && !m_complete;
}

void RecordGridModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !liveArea() || m_complete) return;
    const int first = static_cast<int>(m_recnos.size());
    // Rows are announced once they are known; discovering first keeps the view from reading.
    const int added = discover(kFetchBatch);
    if (added == 0) return;
    std::vector<std::uint32_t> found(m_recnos.begin() + first, m_recnos.end());
    m_recnos.resize(first);
    beginInsertRows({}, first, first + added - 1);
    m_recnos.insert(m_recnos.end(), found.begin(), found.end());
    endInsertRows();
}

std::uint32_t RecordGridModel::recnoAt(int row) const {
    return row >= 0 && static_cast<size_t>(row) < m_recnos.size() ? m_recnos[row] : 0;
}

int RecordGridModel::pointerRow() {
    engine::WorkArea* area = liveArea();
    if (!area || area->eof()) return -1;
    const std::uint32_t recno = area->recno();
    for (;;) {
        if (auto it = m_rowOf.find(recno); it != m_rowOf.end()) return it->second;
        if (m_complete) return -1;
        const size_t known = m_recnos.size();
        fetchMore({});
        if (m_recnos.size() == known) return -1;  // nothing more can be read now
    }
}

bool RecordGridModel::setCurrentRow(int row) {
    engine::WorkArea* area = liveArea();
    const std::uint32_t recno = recnoAt(row);
    if (!area || recno == 0) return false;
    if (area->recno() == recno && !area->eof()) return true;
    m_reading = true;
    const engine::Status status = area->go(recno);
    m_reading = false;
    report(status, QStringLiteral("AfterRowColChange"), QStringLiteral("GO %1").arg(recno));
    return status.ok();
}

void RecordGridModel::pointerMoved() {
    if (m_syncQueued) return;
    m_syncQueued = true;
    // Hooks run inside the engine's move: the model reads again only once the move is over.
    QTimer::singleShot(0, this, [this] { syncPointer(); });
}

void RecordGridModel::syncPointer() {
    m_syncQueued = false;
    engine::WorkArea* area = liveArea();
    if (!area) return;
    if (m_reloadPending && mayLeave(*area)) reload();
    emit pointerRowChanged(pointerRow());
}

// ---- values

int RecordGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_recnos.size());
}

int RecordGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columnCount;
}

engine::Status RecordGridModel::loadBlock(int block, Block& out, bool& partial) {
    engine::WorkArea* area = liveArea();
    if (!area) return {};
    const int first = block * kBlockRows;
    const int last = std::min(first + kBlockRows, static_cast<int>(m_recnos.size()));
    out.assign(static_cast<size_t>(std::max(0, last - first)), {});
    const bool leave = mayLeave(*area);
    const std::uint32_t here = area->eof() ? 0 : area->recno();
    engine::Status status;
    m_reading = true;
    {
        PointerKeeper keep(*area);
        for (int row = first; row < last && status.ok(); ++row) {
            const std::uint32_t recno = m_recnos[row];
            if (recno != here || area->recno() != here) {
                if (!leave) {
                    partial = true;  // read once the pending row is committed or reverted
                    continue;
                }
                status = area->go(recno);
                if (!status.ok()) break;
            }
            std::vector<QVariant>& values = out[row - first];
            values.resize(m_columns.size());
            for (size_t c = 0; c < m_columns.size() && status.ok(); ++c) {
                Bound& column = *m_columns[c];
                if (!column.expr) continue;
                status = column.expr->evalInto(column.scratch);
                if (status.ok()) values[c] = framework::fromValue(column.scratch, column.codepage);
            }
        }
    }
    m_reading = false;
    return status;
}

const std::vector<QVariant>* RecordGridModel::rowValues(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= m_recnos.size()) return nullptr;
    const int block = row / kBlockRows;
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) {
        if (m_reading) return nullptr;  // a view asking again while the model reads
        Block loaded;
        bool partial = false;
        auto* self = const_cast<RecordGridModel*>(this);
        const engine::Status status = self->loadBlock(block, loaded, partial);
        if (!status.ok()) {
            // Shown once, after the paint that met it; the rows stay blank.
            if (!m_readFailed) {
                m_readFailed = true;
                QTimer::singleShot(0, self, [self, status] {
                    self->report(status, QStringLiteral("Refresh"), QString());
                });
            }
            return nullptr;
        }
        if (partial) {
            m_uncached = std::move(loaded);
            const size_t offset = static_cast<size_t>(row - block * kBlockRows);
            return offset < m_uncached.size() ? &m_uncached[offset] : nullptr;
        }
        if (m_blocks.size() >= static_cast<size_t>(kCachedBlocks) && !m_blockUse.empty()) {
            m_blocks.erase(m_blockUse.front());
            m_blockUse.erase(m_blockUse.begin());
        }
        it = m_blocks.emplace(block, std::move(loaded)).first;
    }
    m_blockUse.erase(std::remove(m_blockUse.begin(), m_blockUse.end(), block), m_blockUse.end());
    m_blockUse.push_back(block);
    const Block& values = it->second;
    const size_t offset = static_cast<size_t>(row - block * kBlockRows);
    return offset < values.size() ? &values[offset] : nullptr;
}

QVariant RecordGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const std::vector<QVariant>* values = rowValues(index.row());
    if (!values || static_cast<size_t>(index.column()) >= values->size()) return {};
    const QVariant& value = (*values)[static_cast<size_t>(index.column())];
    if (role == Qt::DisplayRole && value.metaType().id() == QMetaType::QString) {
        QString text = value.toString();
        qsizetype end = text.size();
        while (end > 0 && text[end - 1] == u' ') --end;
        text.truncate(end);  // fields are padded to their width
        return text;
    }
    return value;
}

QVariant RecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return role == Qt::DisplayRole
                   ? QVariant()
                   : QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section < 0 || static_cast<size_t>(section) >= m_headers.size()) {
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    const Header& header = m_headers[static_cast<size_t>(section)];
    switch (role) {
        case Qt::DisplayRole:
            return header.caption;
        case Qt::ForegroundRole:
            return header.fore.isValid() ? QVariant(header.fore) : QVariant();
        case Qt::BackgroundRole:
            return header.back.isValid() ? QVariant(header.back) : QVariant();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

Qt::ItemFlags RecordGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const size_t column = static_cast<size_t>(index.column());
    if (column < m_columns.size() && m_columns[column]->target) flags |= Qt::ItemIsEditable;
    return flags;
}

bool RecordGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const size_t column = static_cast<size_t>(index.column());
    if (column >= m_columns.size() || !m_columns[column]->target || !liveArea()) return false;
    Bound& bound = *m_columns[column];
    if (!setCurrentRow(index.row())) return false;
    engine::Result<engine::Value> converted = framework::toValue(value, bound.codepage);
    engine::Status status = converted ? bound.target->table().setValue(bound.fieldIndex, *converted)
                                      : converted.status();
    report(status, QStringLiteral("Valid"),
           QStringLiteral("REPLACE %1 WITH ...").arg(bound.def.controlSource));
    // The block of the row is read again; other rows may show the value through relations.
    m_blocks.erase(index.row() / kBlockRows);
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), m_columnCount - 1));
    return status.ok();
}

}  // namespace ui
