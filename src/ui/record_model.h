// The rows of a work area as a Qt table model: the records in the area's current order, hidden
// ones (deleted with SET DELETED ON, or outside the filter) left out, one column per
// control-source expression.
//
// Only what the view asks for is read. Rows are discovered from the top in batches as the view
// scrolls (canFetchMore/fetchMore), and cell values are evaluated in blocks around the rows the
// view paints, kept in a small cache, so a table of any size costs the records on screen. Reading
// moves the area's pointer and puts it back (record, EOF and FOUND), running the area's move
// hooks; a row buffer with pending changes is never left for a read.
//
// The record pointer and the current row follow each other: a move of the area by anyone else
// is reported (once control is back in the event loop) through pointerRowChanged, and
// setCurrentRow moves the pointer.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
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
    // Rows discovered per fetch, and rows evaluated per cache block.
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
    // Forgets every row and value read so far (after changes made behind the model's back).
    void reload();

    // Header captions and colours of each column (DisplayRole, ForegroundRole, BackgroundRole).
    void setHeader(int column, const QString& caption, const QColor& fore, const QColor& back);
    void setColumnCount(int columns);

    // The record number of ROW (0 when unknown).
    std::uint32_t recnoAt(int row) const;
    // The row of the record the pointer is on, discovering rows up to it; -1 when the pointer is
    // on no visible record (EOF, or a record now hidden).
    int pointerRow();
    // Moves the pointer to ROW's record. False (the error reported) when the move fails.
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
    // Extends the discovered rows by up to WANTED; answers how many were added.
    int discover(int wanted);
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

    std::vector<std::uint32_t> m_recnos;
    std::unordered_map<std::uint32_t, int> m_rowOf;
    bool m_complete = false;
    mutable std::map<int, Block> m_blocks;
    mutable std::vector<int> m_blockUse;  // least recently used first
    mutable Block m_uncached;             // the last block that could not be read whole
    mutable bool m_readFailed = false;
    bool m_reading = false;  // the model's own moves
    bool m_syncQueued = false;
    bool m_reloadPending = false;  // a reload waits for the pending row to be left
    ErrorSink m_errorSink;
};

}  // namespace ui
