#include "ui/record_model.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "engine/bind/compiled_expr.h"
#include "engine/index/order_rows.h"
#include "engine/session/session.h"
#include "engine/table/deleted_records.h"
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
    int decimals = -1;  // a number field's decimals, shown as the field holds them
    engine::Value scratch;
};

RecordGridModel::RecordGridModel(QObject* parent) : QAbstractTableModel(parent) {
    m_counter.setSingleShot(true);
    m_counter.setInterval(0);
    connect(&m_counter, &QTimer::timeout, this, [this] { countSlice(); });
}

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
    m_counter.stop();
    m_direct = false;
    m_records = 0;
    m_hidden.clear();
    m_top.clear();
    m_bottom.clear();
    m_rowOf.clear();
    m_gap = 0;
    m_complete = false;
    m_blocks.clear();
    m_blockUse.clear();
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
            if (bound->expr && !ref.field.isEmpty() && target) {
                const int index = target->table().fieldIndex(ref.field.toStdString());
                if (index >= 0) {
                    const engine::Field& field =
                        target->table().fields()[static_cast<std::size_t>(index)];
                    if (field.type == 'N' || field.type == 'F' || field.type == 'B' ||
                        field.type == 'Y') {
                        bound->decimals = field.type == 'Y' ? 4 : field.decimals;
                    }
                }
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
    count();
    endResetModel();
    if (!m_direct && !m_gapExact) revealBottom();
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
    m_blocks.clear();
    m_blockUse.clear();
    m_readFailed = false;
    count();
    endResetModel();
    if (!m_direct && !m_gapExact) revealBottom();
}

void RecordGridModel::refreshCurrentRow() {
    engine::WorkArea* area = liveArea();
    if (!area || area->eof()) return;
    const int row = rowOfRecno(area->recno());
    if (row < 0) return;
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

void RecordGridModel::count() {
    m_counter.stop();
    m_direct = false;
    m_hidden.clear();
    m_top.clear();
    m_bottom.clear();
    m_rowOf.clear();
    m_gap = 0;
    m_gapExact = false;
    m_complete = false;
    m_wanted = -1;
    engine::WorkArea* area = liveArea();
    if (!area) {
        m_records = 0;
        m_complete = true;
        return;
    }
    const engine::Table& table = area->table();
    m_records = table.recordCount();
    const bool every = engine::index::orderHoldsEveryRecord(*area) && !area->hasFilter();
    bool hiddenKnown = every;
    if (every && area->session().settings().deleted) {
        engine::Result<std::vector<std::uint32_t>> deleted = engine::deletedRecords(table);
        if (deleted) {
            m_hidden = std::move(*deleted);
        } else {
            hiddenKnown = false;  // found by reading the order instead
        }
    }
    if (hiddenKnown && !area->order()) {
        m_direct = true;
        return;
    }
    const auto shown =
        static_cast<std::int64_t>(m_records) - static_cast<std::int64_t>(m_hidden.size());
    m_gapExact = hiddenKnown;
    m_gap = m_gapExact ? static_cast<int>(std::clamp<std::int64_t>(shown, 0, INT32_MAX)) : 0;
    m_hidden.clear();
    if (m_gapExact && m_gap == 0) m_complete = true;
    if (!m_complete) m_counter.start(0);
}

int RecordGridModel::rowOfRecno(std::uint32_t recno) const {
    if (recno == 0) return -1;
    if (m_direct) {
        if (recno > m_records) return -1;
        const auto at = std::lower_bound(m_hidden.begin(), m_hidden.end(), recno);
        if (at != m_hidden.end() && *at == recno) return -1;
        return static_cast<int>(recno - 1 - static_cast<std::uint32_t>(at - m_hidden.begin()));
    }
    if (recno >= m_rowOf.size()) return -1;
    const int value = m_rowOf[recno];
    if (value >= 0) return value;
    if (value == -1) return -1;
    return rowCount() - 1 - (-2 - value);
}

void RecordGridModel::noteRow(std::uint32_t recno, int value) {
    if (recno >= m_rowOf.size()) {
        m_rowOf.resize(std::max<std::size_t>(recno + 1, std::size_t{m_records} + 1), -1);
    }
    m_rowOf[recno] = value;
}

void RecordGridModel::dropBlocks(int first, int last) {
    const int from = first / kBlockRows;
    const int to = last < 0 ? INT32_MAX : last / kBlockRows;
    for (auto it = m_blocks.lower_bound(from); it != m_blocks.end() && it->first <= to;) {
        const int block = it->first;
        it = m_blocks.erase(it);
        m_blockUse.erase(std::remove(m_blockUse.begin(), m_blockUse.end(), block),
                         m_blockUse.end());
    }
}

int RecordGridModel::extendTop(int wanted) {
    engine::WorkArea* area = liveArea();
    if (!area || m_direct || m_complete || wanted <= 0 || !mayLeave(*area)) return 0;
    std::vector<std::uint32_t> found;
    bool ends = false;
    engine::Status status;
    m_reading = true;
    {
        PointerKeeper keep(*area);
        if (m_top.empty()) {
            status = area->goTop();
        } else {
            status = area->go(m_top.back());
            if (status.ok()) status = area->skip(1);
        }
        const int first = static_cast<int>(m_top.size());
        while (status.ok() && !area->eof() && static_cast<int>(found.size()) < wanted) {
            const std::uint32_t recno = area->recno();
            if (recno < m_rowOf.size() && m_rowOf[recno] != -1) {
                ends = true;  // the rows read from the bottom (or the order changed under us)
                break;
            }
            noteRow(recno, first + static_cast<int>(found.size()));
            found.push_back(recno);
            status = area->skip(1);
        }
        if (!status.ok() || area->eof()) ends = true;
    }
    m_reading = false;
    report(status, QStringLiteral("Refresh"), QStringLiteral("SKIP"));

    const int first = static_cast<int>(m_top.size());
    const int added = static_cast<int>(found.size());
    const int taken = std::min(added, m_gap);  // rows of the gap now known
    if (taken > 0) {
        m_top.insert(m_top.end(), found.begin(), found.begin() + taken);
        m_gap -= taken;
        dropBlocks(first, first + taken - 1);
        emit dataChanged(index(first, 0), index(first + taken - 1, std::max(0, m_columnCount - 1)));
    }
    if (added > taken) {
        const int at = first + taken;
        beginInsertRows({}, at, at + (added - taken) - 1);
        m_top.insert(m_top.end(), found.begin() + taken, found.end());
        dropBlocks(at);
        endInsertRows();
    }
    if (ends) closeGap();
    return added;
}

int RecordGridModel::extendBottom(int wanted) {
    engine::WorkArea* area = liveArea();
    if (!area || m_direct || m_complete || wanted <= 0 || !mayLeave(*area)) return 0;
    std::vector<std::uint32_t> found;
    bool ends = false;
    engine::Status status;
    m_reading = true;
    {
        PointerKeeper keep(*area);
        if (m_bottom.empty()) {
            status = area->goBottom();
        } else {
            status = area->go(m_bottom.back());
            if (status.ok()) status = area->skip(-1);
        }
        const int first = static_cast<int>(m_bottom.size());
        while (status.ok() && !area->eof() && !area->bof() &&
               static_cast<int>(found.size()) < wanted) {
            const std::uint32_t recno = area->recno();
            if (recno < m_rowOf.size() && m_rowOf[recno] != -1) {
                ends = true;  // the rows read from the top
                break;
            }
            noteRow(recno, -2 - (first + static_cast<int>(found.size())));
            found.push_back(recno);
            status = area->skip(-1);
        }
        if (!status.ok() || area->eof() || area->bof()) ends = true;
    }
    m_reading = false;
    report(status, QStringLiteral("Refresh"), QStringLiteral("SKIP -1"));

    const int added = static_cast<int>(found.size());
    const int taken = std::min(added, m_gap);
    if (taken > 0) {
        const int last = static_cast<int>(m_top.size()) + m_gap - 1;
        m_bottom.insert(m_bottom.end(), found.begin(), found.begin() + taken);
        m_gap -= taken;
        dropBlocks(last - taken + 1, last);
        emit dataChanged(index(last - taken + 1, 0), index(last, std::max(0, m_columnCount - 1)));
    }
    if (added > taken) {
        const int at = static_cast<int>(m_top.size());
        beginInsertRows({}, at, at + (added - taken) - 1);
        m_bottom.insert(m_bottom.end(), found.begin() + taken, found.end());
        dropBlocks(at);
        endInsertRows();
    }
    if (ends) closeGap();
    return added;
}

void RecordGridModel::closeGap() {
    m_complete = true;
    m_counter.stop();
    if (m_gap == 0) return;
    const int at = static_cast<int>(m_top.size());
    beginRemoveRows({}, at, at + m_gap - 1);
    m_gap = 0;
    dropBlocks(at);
    endRemoveRows();
}

void RecordGridModel::revealBottom() {
    if (m_direct || m_complete || !m_bottom.empty()) return;
    extendBottom(kFetchBatch);
}

void RecordGridModel::reveal(int row) {
    while (!m_direct && !m_complete && row >= 0 && row < rowCount() && recnoAt(row) == 0) {
        const int fromTop = row - static_cast<int>(m_top.size());
        const int fromBottom = rowCount() - static_cast<int>(m_bottom.size()) - 1 - row;
        const int added = fromTop <= fromBottom ? extendTop(fromTop + kFetchBatch)
                                                : extendBottom(fromBottom + kFetchBatch);
        if (added == 0) return;  // nothing more can be read now
    }
}

void RecordGridModel::countSlice() {
    engine::WorkArea* area = liveArea();
    if (!area || m_direct || m_complete) return;
    if (!mayLeave(*area)) {
        m_counter.start(100);  // once the pending row is committed or reverted
        return;
    }
    if (m_wanted >= 0) {
        // A row the view shows, near rows known: read it now; the others as the reading comes.
        const int row = m_wanted;
        m_wanted = -1;
        const int fromTop = row - static_cast<int>(m_top.size());
        const int fromBottom = rowCount() - static_cast<int>(m_bottom.size()) - 1 - row;
        if (std::min(fromTop, fromBottom) <= 16 * kFetchBatch) reveal(row);
    }
    // A slice short enough to keep the window answering keys and paints.
    QElapsedTimer clock;
    clock.start();
    while (!m_complete && liveArea() && clock.elapsed() < 10) {
        if (extendTop(4 * kFetchBatch) == 0) break;
    }
    if (!m_complete) m_counter.start(0);  // after the input and paints waiting
}

bool RecordGridModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && liveArea() && !complete();
}

void RecordGridModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !liveArea() || complete()) return;
    extendTop(kFetchBatch);
}

std::uint32_t RecordGridModel::recnoAt(int row) const {
    const int rows = rowCount();
    if (row < 0 || row >= rows) return 0;
    if (m_direct) {
        // The answer is ROW + 1 + j, j the deleted records before it: the first j with
        // m_hidden[j] - j > ROW + 1 (m_hidden[j] - j never decreases).
        std::size_t lo = 0;
        std::size_t hi = m_hidden.size();
        const std::uint64_t target = static_cast<std::uint64_t>(row) + 1;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (m_hidden[mid] - mid > target) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return static_cast<std::uint32_t>(target + lo);
    }
    if (static_cast<std::size_t>(row) < m_top.size()) return m_top[static_cast<std::size_t>(row)];
    const auto fromEnd = static_cast<std::size_t>(rows - 1 - row);
    return fromEnd < m_bottom.size() ? m_bottom[fromEnd] : 0;
}

int RecordGridModel::pointerRow() {
    engine::WorkArea* area = liveArea();
    if (!area || area->eof()) return -1;
    const std::uint32_t recno = area->recno();
    if (const int row = rowOfRecno(recno); row >= 0 || complete()) return row;
    // A record the area hides (deleted, outside the filter) is on no row: no reading finds it.
    if (engine::Result<bool> visible = area->isVisible(); visible && !*visible) return -1;
    // A move to the end of the order (GO BOTTOM) is found from the bottom; any other, from the
    // top as far as it takes.
    extendBottom(kFetchBatch);
    for (;;) {
        if (const int row = rowOfRecno(recno); row >= 0) return row;
        if (complete() || extendTop(4 * kFetchBatch) == 0) return -1;
    }
}

bool RecordGridModel::setCurrentRow(int row) {
    engine::WorkArea* area = liveArea();
    if (!area) return false;
    if (recnoAt(row) == 0) reveal(row);
    const std::uint32_t recno = recnoAt(row);
    if (recno == 0) return false;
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
    // Records appended since the rows were counted (APPEND BLANK moves the pointer) are rows.
    if ((m_reloadPending || area->table().recordCount() != m_records) && mayLeave(*area)) {
        reload();
    }
    emit pointerRowChanged(pointerRow());
}

// ---- values

int RecordGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    if (m_direct) {
        return static_cast<int>(std::min<std::uint64_t>(m_records - m_hidden.size(), INT32_MAX));
    }
    return static_cast<int>(m_top.size() + m_bottom.size()) + m_gap;
}

int RecordGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columnCount;
}

engine::Status RecordGridModel::loadBlock(int block, Block& out, bool& partial) {
    engine::WorkArea* area = liveArea();
    if (!area) return {};
    const int first = block * kBlockRows;
    const int last = std::min(first + kBlockRows, rowCount());
    out.assign(static_cast<size_t>(std::max(0, last - first)), {});
    const bool leave = mayLeave(*area);
    const std::uint32_t here = area->eof() ? 0 : area->recno();
    engine::Status status;
    m_reading = true;
    {
        PointerKeeper keep(*area);
        for (int row = first; row < last && status.ok(); ++row) {
            const std::uint32_t recno = recnoAt(row);
            if (recno == 0) {
                // A row of the gap: asked for, and read once control is back in the event loop.
                if (m_wanted < 0) m_wanted = row;
                continue;
            }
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
    if (row < 0 || row >= rowCount()) return nullptr;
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
    if (!index.isValid()) return {};
    const auto column = static_cast<size_t>(index.column());
    if (role == Qt::TextAlignmentRole) {
        // Numbers stand to the right, as the platform shows them; the rest to the left.
        const std::vector<QVariant>* values = rowValues(index.row());
        const QVariant value = values && column < values->size() ? (*values)[column] : QVariant();
        const bool number = (column < m_columns.size() && m_columns[column]->decimals >= 0) ||
                            value.metaType().id() == QMetaType::Double ||
                            value.metaType().id() == QMetaType::Int ||
                            value.metaType().id() == QMetaType::LongLong;
        return QVariant::fromValue(
            Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const std::vector<QVariant>* values = rowValues(index.row());
    if (!values || column >= values->size()) return {};
    const QVariant& value = (*values)[column];
    if (role == Qt::DisplayRole && column < m_columns.size() && m_columns[column]->decimals >= 0 &&
        value.metaType().id() == QMetaType::Double) {
        return QString::number(value.toDouble(), 'f', m_columns[column]->decimals);
    }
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
