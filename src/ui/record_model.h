// The rows of a work area as a Qt table model: the records in the area's current order, hidden
// ones (deleted with SET DELETED ON, or outside the filter) left out, one column per
// control-source expression.
//
// The model knows how many rows there are without reading them. In record order without a
// filter, row n is the n-th record that is not deleted (the deletion marks read from the file in
// blocks when deleted records are hidden). In an index order that holds every record, the rows
// are the records not deleted, and they are read from the top and from the bottom as the view
// reaches them, the rows between filled in the background. Where only a full scan can tell (a
// filter, a tag with a FOR clause or UNIQUE), the last rows are read at once from the bottom of
// the order and the rows before them are found in the background, the scroll bar growing as
// they are. End, PageDown and the scroll bar thus reach the last record at once.
//
// Cell values are evaluated in blocks around the rows the view paints, kept in a small cache,
// so a table of any size costs the records on screen. Reading moves the area's pointer and puts
// it back (record, EOF and FOUND), running the area's move hooks; a row buffer with pending
// changes is never left for a read.
//
// The record pointer and the current row follow each other: a move of the area by anyone else
// is reported (once control is back in the event loop) through pointerRowChanged, and
// setCurrentRow moves the pointer.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/base/error.h"

namespace engine {
class Session;
class Table;
class WorkArea;
}  // namespace engine

namespace ui {

struct RecordColumn {
    QString controlSource;  // an expression over the record source ("" shows nothing)
    bool readOnly = false;  // also read-only when the source is not a plain field
};

class RecordGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Rows read per step of the order, and rows evaluated per cache block.
    static constexpr int kFetchBatch = 64;
    static constexpr int kBlockRows = 32;
    static constexpr int kCachedBlocks = 8;

    // Reports an engine error of the model (binding, reading, writing) with the method it arose
    // in and the statement's text.
    using ErrorSink =
        std::function<void(const engine::Error& error, const QString& method, const QString& text)>;

    explicit RecordGridModel(QObject* parent = nullptr);
    ~RecordGridModel() override;

    void setErrorSink(ErrorSink sink) { m_errorSink = std::move(sink); }

    // Binds the model to the area open under ALIAS in SESSION with COLUMNS; an empty alias
    // unbinds. Errors (unknown alias, expressions that do not compile) go to the error sink and
    // leave the failing part unbound. REQUIRES: SESSION outlives the binding.
    void bind(engine::Session* session, const QString& alias, const QList<RecordColumn>& columns);
    void unbind();
    bool bound() const { return m_area != nullptr; }
    // Forgets every row and value read so far and counts the rows again (after changes made
    // behind the model's back).
    void reload();
    // Whether every row of the order is known (the count found).
    bool complete() const { return m_direct || m_complete; }
    // Reads the last rows of the order unless they are known (before a move to the end).
    void revealBottom();

    // Header captions and colours of each column (DisplayRole, ForegroundRole, BackgroundRole).
    void setHeader(int column, const QString& caption, const QColor& fore, const QColor& back);
    void setColumnCount(int columns);

    // The record number of ROW (0 when not read yet).
    std::uint32_t recnoAt(int row) const;
    // The row of the record the pointer is on, reading rows up to it; -1 when the pointer is on
    // no visible record (EOF, or a record now hidden).
    int pointerRow();
    // Moves the pointer to ROW's record, reading the order up to it first when it is not known
    // yet. False (the error reported) when the move fails.
    bool setCurrentRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // The pointer moved to ROW (-1: to no visible row) through something other than the model.
    void pointerRowChanged(int row);

private:
    struct Bound;
    struct Header {
        QString caption;
        QColor fore;
        QColor back;
    };
    using Block = std::vector<std::vector<QVariant>>;  // rows of the block, then columns

    engine::WorkArea* liveArea() const;
    // Sets the rows up for the area as it is now (inside a model reset).
    void count();
    // The row of RECNO among the rows known; -1 when it is not known (or hidden).
    int rowOfRecno(std::uint32_t recno) const;
    void noteRow(std::uint32_t recno, int value);
    // Reads up to WANTED more rows of the order from the top, or backwards from the bottom,
    // announcing them; answers how many were added.
    int extendTop(int wanted);
    int extendBottom(int wanted);
    // Reads the order until ROW is known (not in the gap).
    void reveal(int row);
    // Every row is known: the rows of the gap that were not found go.
    void closeGap();
    // Forgets the cached values of rows FIRST to LAST (-1: to the end).
    void dropBlocks(int first, int last = -1);
    // One slice of the background reading of the gap.
    void countSlice();
    const std::vector<QVariant>* rowValues(int row) const;
    // PARTIAL: some rows were left unread (a pending row buffer kept the pointer).
    engine::Status loadBlock(int block, Block& out, bool& partial);
    void report(const engine::Status& status, const QString& method, const QString& text) const;
    void pointerMoved();
    // Evaluates the current row again where it stands (no move), into the cache.
    void refreshCurrentRow();
    void syncPointer();

    engine::Session* m_session = nullptr;
    engine::WorkArea* m_area = nullptr;
    engine::Table* m_table = nullptr;  // the table bound; another one in the area unbinds
    int m_hookId = 0;
    std::vector<std::unique_ptr<Bound>> m_columns;
    std::vector<Header> m_headers;
    int m_columnCount = 0;

    // The rows. Direct: row n is the n-th record not in m_hidden. Otherwise the rows read from
    // the top (m_top), then m_gap rows not read yet, then the rows read from the bottom
    // (m_bottom, the last row first).
    bool m_direct = false;
    std::uint32_t m_records = 0;          // the table's record count when the rows were counted
    std::vector<std::uint32_t> m_hidden;  // direct: the deleted records, ascending
    std::vector<std::uint32_t> m_top;
    std::vector<std::uint32_t> m_bottom;
    int m_gap = 0;
    bool m_gapExact = false;  // m_gap is the number of rows between; else 0, rows come as found
    bool m_complete = false;
    // Per record number: its index in m_top (>= 0), -2 - its index in m_bottom, -1 not known.
    std::vector<int> m_rowOf;
    QTimer m_counter;  // the background reading of the gap

    mutable std::map<int, Block> m_blocks;
    mutable std::vector<int> m_blockUse;  // least recently used first
    mutable Block m_uncached;             // the last block that could not be read whole
    mutable bool m_readFailed = false;
    mutable int m_wanted = -1;  // a row of the gap the view asked for, read next
    bool m_reading = false;     // the model's own moves
    bool m_syncQueued = false;
    bool m_reloadPending = false;  // a reload waits for the pending row to be left
    ErrorSink m_errorSink;
};

}  // namespace ui
