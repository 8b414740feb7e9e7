// Changes of an unbuffered or buffered table: replace, append, delete, recall, memo writes.
//
// Unbuffered changes in shared use take the record lock (automatic lock), re-read the record,
// change it and write it at once. In exclusive use the current record is written back when the
// pointer leaves it (or at flush), and appended records collect into one run written in a
// single call.
//
// A record is one change, whatever stops it. Order of the writes of one change (one record:
// an append with its values, or any number of values set on one record):
//   1. memos, each into new blocks at the memo file's next-free block, then the next-free
//      pointer (the old value's blocks stay whole: the record still points at them);
//   2. the new keys are computed and checked (nothing written);
//   3. the record, in one write (an append: past the last record, then the end marker, then
//      the header's count);
//   4. the keys, tag by tag, under the index lock of each file; an index file's pages go to
//      the file when every tag is done (index/page_file.h).
// Before the writes of step 3, and before each index file's writes of step 4, the change
// journal beside the table (io/change_journal.h) gets, in one write, what they replace in the
// table or the index file; the change ends by marking the journal empty. Recovery: a failure
// is taken back at once (the undo of each file, newest first, the header before the file is
// cut); when that fails, or the process dies, the next open of the table by a sole user writes
// the journal's bytes back and cuts the files to their old sizes. Memo blocks of a change
// taken back stay unused: nothing refers to them.
#include <algorithm>
#include <cstring>

#include "engine/table/table_impl.h"

namespace engine {
namespace {

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool isBuffered(Buffering b) { return b != Buffering::None; }
bool isPessimistic(Buffering b) {
    return b == Buffering::PessimisticRow || b == Buffering::PessimisticTable;
}

}  // namespace

io::ChangeJournal* Table::Impl::journalForChange(bool transaction) {
    // Temporary cursors go with the process; nobody opens them after a kill.
    if (deleteOnClose || mode.readOnly) return nullptr;
    if (!changes) changes = std::make_unique<io::ChangeJournal>(path);
    changes->begin(transaction);
    return changes.get();
}

ChangeUndo::ChangeUndo(Table::Impl& d)
    : m_d(d),
      m_journal(d.journalForChange()),
      m_recno(d.recno),
      m_count(d.count),
      m_diskCount(d.diskCount),
      m_headerCount(d.header.recordCount),
      m_appendStart(d.appendStart),
      m_appendRecords(d.appendRecords),
      m_appendBytes(d.appendBuf.size()),
      m_recordDirty(d.recordDirty),
      m_headerDirty(d.headerDirty) {
    d.undoRecord.assign(d.record.begin(), d.record.end());
    d.undoAutoInc.clear();
    for (const Field& f : d.header.fields)
        if (f.autoIncrement()) d.undoAutoInc.push_back(f.autoIncNext);
    d.file.beginUndo();
    if (d.memo) d.memo->beginUndo();
}

ChangeUndo::~ChangeUndo() {
    if (!m_done) (void)keep();
}

Status ChangeUndo::keep() {
    m_done = true;
    m_d.file.endUndo();
    if (m_d.memo) m_d.memo->endUndo();
    io::ChangeJournal* j = io::currentJournal();
    if (j == nullptr) return {};
    Status st = j->end();
    // The change is in the files, but its journal still counts: the next open takes it back.
    // Nothing more is written here, so what the files say then is what stands.
    if (!st.ok()) m_d.broken = st;
    return st;
}

Status ChangeUndo::fail(Status why) {
    m_done = true;
    Table::Impl& d = m_d;
    Status back = d.file.rollbackUndo();
    if (d.memo) {
        Status memoBack = d.memo->rollbackUndo();
        if (back.ok()) back = memoBack;
    }
    if (!back.ok()) {
        // The files hold part of the change: nothing more may be written to them, and the
        // journal keeps it for the next open to take back.
        d.broken = back;
        if (io::ChangeJournal* j = io::currentJournal()) (void)j->end(true);
        return why;
    }
    if (io::ChangeJournal* j = io::currentJournal()) (void)j->end();
    d.broken = Status();
    d.recno = m_recno;
    d.count = m_count;
    d.diskCount = m_diskCount;
    d.header.recordCount = m_headerCount;
    d.appendStart = m_appendStart;
    d.appendRecords = m_appendRecords;
    d.appendBuf.resize(m_appendBytes);
    d.recordDirty = m_recordDirty;
    d.headerDirty = m_headerDirty;
    d.record.assign(d.undoRecord.begin(), d.undoRecord.end());
    std::size_t i = 0;
    for (Field& f : d.header.fields)
        if (f.autoIncrement() && i < d.undoAutoInc.size()) f.autoIncNext = d.undoAutoInc[i++];
    d.invalidateCache();
    return why;
}

Status Table::Impl::beforeChange(Table& t) {
    for (IndexMaintainer* m : maintainers) KES_RETURN_IF_ERROR(m->beforeChange(t, recno));
    return {};
}

Status Table::Impl::prepareKeys(Table& t, bool appended) {
    for (IndexMaintainer* m : maintainers)
        KES_RETURN_IF_ERROR(m->prepareChange(t, recno, appended));
    return {};
}

Status Table::Impl::applyKeys(Table& t) {
    for (std::size_t i = 0; i < maintainers.size(); ++i) {
        Status st = maintainers[i]->applyChange(t, recno);
        if (!st.ok()) {
            while (i > 0) maintainers[--i]->finishChange(t, false);
            return st;
        }
    }
    return {};
}

void Table::Impl::finishKeys(Table& t, bool keep) {
    for (IndexMaintainer* m : maintainers) m->finishChange(t, keep);
}

Status Table::Impl::updateKeys(Table& t, bool appended) {
    KES_RETURN_IF_ERROR(prepareKeys(t, appended));
    KES_RETURN_IF_ERROR(applyKeys(t));
    finishKeys(t, true);
    return {};
}

Status Table::Impl::assignAutoIncrement(std::span<std::uint8_t> image) {
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        Field& f = header.fields[i];
        if (!f.autoIncrement() || f.type != 'I' || f.length != 4) continue;
        putLe32(image.data() + f.offset, static_cast<std::uint32_t>(f.autoIncNext));
        std::uint8_t step = f.autoIncStep == 0 ? 1 : f.autoIncStep;
        f.autoIncNext = static_cast<std::int32_t>(static_cast<std::uint32_t>(f.autoIncNext) + step);
        std::uint8_t next[4];
        putLe32(next, static_cast<std::uint32_t>(f.autoIncNext));
        Status st = file.writeAt(dbf::kTableHeaderSize + i * dbf::kDescriptorSize + 19, next);
        if (!st.ok()) {
            broken = st;
            return st;
        }
    }
    return {};
}

Status Table::Impl::appendRecord(Table& t, std::vector<std::uint8_t>& image,
                                 std::uint32_t& newRecno, bool counters,
                                 std::span<const FieldValue> values) {
    // Tables stay below 2 GB, the size other engines and the lock offsets allow.
    if (recordOffset(count + 2) + 1 > 0x7FFFFFFFull)
        return errorDetail(err::kInvalidArgument, "the table would grow past 2 GB");
    KES_RETURN_IF_ERROR(checkWritable());
    KES_RETURN_IF_ERROR(makeRoomForAppend());
    // Shared use: the header lock is held from reading the count to writing it, and until
    // the keys are in, so nobody appends behind a record that may still be taken back.
    const bool firstLock = writeThrough && !headerHeldByJournal;
    if (firstLock) KES_RETURN_IF_ERROR(lockHeaderWait());
    Status st;
    if (writeThrough) {
        st = readDiskHeader();
        // Records other users appended since the transaction began are not ours to roll back.
        if (st.ok() && firstLock)
            for (JournalLevel& level : journal) level.count = std::max(level.count, diskCount);
    }
    if (st.ok()) {
        ChangeUndo undo(*this);
        if (counters) st = assignAutoIncrement(image);
        const std::uint32_t n = writeThrough ? diskCount + 1 : diskCount + appendRecords + 1;
        if (st.ok()) {
            recno = n;
            record = std::move(image);
            count += 1;
            st = assignValues(values);
        }
        if (st.ok()) st = prepareKeys(t, true);
        if (st.ok() && direct()) {
            st = writeAppended(n);
        } else if (st.ok()) {
            st = writeDisk(n, record, false);
            if (st.ok()) headerDirty = true;
        }
        if (st.ok()) st = applyKeys(t);
        if (st.ok()) {
            finishKeys(t, true);
            st = undo.keep();
            if (st.ok()) newRecno = n;
        } else {
            if (image.empty()) image = record;
            st = undo.fail(st);
        }
    }
    if (writeThrough) {
        if (!journal.empty() && shared()) {
            headerHeldByJournal = true;
        } else {
            unlockHeader();
        }
    }
    return st;
}

Status Table::Impl::writeMemo(int index, std::string_view bytes, std::uint32_t type) {
    const Field& f = header.fields[static_cast<std::size_t>(index)];
    if (!memo) return makeErrorDetail(err::kMemoFileInvalid, path, "no memo file", workArea);
    // Always into new blocks, as the platform writes a replaced memo: the old value's blocks
    // stay whole until the record that points at them is written, so a change stopped at any
    // moment (or reverted, buffered or journaled) finds them as they were.
    Result<std::uint32_t> block = memo->write(bytes, type, 0);
    if (!block) return block.status();
    dbf::setMemoBlock(f, record, layout, *block);
    dbf::setNullBit(f, record, layout, false);
    return {};
}

Status Table::Impl::assignValue(int index, const Value& v) {
    const Field& f = header.fields[static_cast<std::size_t>(index)];
    if (f.isMemo()) {
        if (v.null) {
            if (!f.nullable()) return error(err::kNullNotAllowed, f.name);
            dbf::setMemoBlock(f, record, layout, 0);
            dbf::setNullBit(f, record, layout, true);
            return {};
        }
        if (v.type != ValueType::Character && v.type != ValueType::Binary)
            return error(err::kDataTypeMismatch, f.name);
        const std::uint32_t type =
            (f.type == 'P' || f.type == 'W') ? memo::kTypePicture : memo::kTypeText;
        return writeMemo(index, v.text, type);
    }
    Status s = dbf::encodeField(f, v, record, layout);
    if (!s.ok() && s.error().workArea == 0 && workArea != 0) {
        Error e = s.error();
        e.workArea = workArea;
        return Status(std::move(e));
    }
    return s;
}

Status Table::Impl::assignValues(std::span<const FieldValue> values) {
    for (const auto& [index, value] : values) KES_RETURN_IF_ERROR(assignValue(index, value));
    return {};
}

namespace {

// Applies CHANGE to the current record the way the buffering mode asks.
template <typename Change>
Status applyChange(Table& t, Table::Impl& d, Change change) {
    KES_RETURN_IF_ERROR(d.checkWritable());
    if (d.recno == 0 || d.recno > d.count) return d.error(err::kRecordOutOfRange);
    if (isBuffered(d.buffering)) {
        if (!d.curBuffered) {
            auto row = d.pending.find(d.recno);
            bool appendedRow = row != d.pending.end() && row->second.appended;
            if (isPessimistic(d.buffering) && !appendedRow) {
                bool taken = false;
                KES_RETURN_IF_ERROR(d.lockRecordWait(d.recno, taken));
                if (taken) d.recordLocks.insert(d.recno);
            }
            auto it = d.pending.find(d.recno);
            d.curOriginal = it != d.pending.end() ? it->second.original : d.record;
            d.curBuffered = true;
        }
        return change();
    }
    // A waiting write run that this change does not continue is written first, outside it.
    if (d.runRecords > 0 && !d.mayCollect(d.recno)) KES_RETURN_IF_ERROR(d.flushRun());
    bool taken = false;
    KES_RETURN_IF_ERROR(d.lockRecordWait(d.recno, taken));
    Status st;
    // Under the record's lock nobody else changes it: one read gives what the file holds.
    if (d.writeThrough) st = d.readLocked(d.recno, d.record);
    if (st.ok()) st = d.beforeChange(t);
    Status changed;
    for (int pass = 0; st.ok() && pass < 2; ++pass) {
        bool runFirst = false;
        {
            // Keys are computed and checked before the record is written; anything failing
            // after that puts record, memo and indexes back.
            ChangeUndo undo(d);
            changed = change();
            if (changed.ok()) {
                st = d.prepareKeys(t, false);
                const bool later = st.ok() && d.mayCollect(d.recno) && !d.keysMove();
                if (st.ok() && !later && d.inRun(d.recno)) {
                    // Keys move: the run goes to the file first, and the change is made again.
                    (void)undo.fail(Status());
                    runFirst = true;
                } else {
                    if (st.ok()) {
                        if (later) {
                            st = d.collect(d.recno, d.record, d.undoRecord);
                        } else if (d.direct()) {
                            // Read under the record's lock, the old image is what the file
                            // holds.
                            st = d.writeDisk(d.recno, d.record, true,
                                             d.writeThrough
                                                 ? std::span<const std::uint8_t>(d.undoRecord)
                                                 : std::span<const std::uint8_t>());
                        } else {
                            d.recordDirty = true;
                        }
                    }
                    if (st.ok()) st = d.applyKeys(t);
                    if (st.ok()) {
                        d.finishKeys(t, true);
                        st = undo.keep();
                    } else {
                        st = undo.fail(st);
                    }
                }
            } else {
                changed = undo.fail(changed);
            }
        }
        if (!runFirst) break;
        st = d.flushRun();
        if (st.ok()) st = d.beforeChange(t);
    }
    if (taken) {
        // Inside a transaction other users may not touch the record until it ends.
        if (!d.journal.empty() && st.ok())
            d.recordLocks.insert(d.recno);
        else
            (void)d.file.unlock(d.recordLockOffset(d.recno), 1);
    }
    if (!st.ok()) return st;
    return changed;
}

}  // namespace

Status Table::setValue(int index, const Value& v) {
    Impl& d = *m_impl;
    if (index < 0 || index >= fieldCount()) return d.error(err::kFieldNotFound);
    const Field& f = d.header.fields[static_cast<std::size_t>(index)];
    // What no record can take is refused before the record is locked.
    if (f.isMemo()) {
        if (v.null && !f.nullable()) return d.error(err::kNullNotAllowed, f.name);
        if (!v.null && v.type != ValueType::Character && v.type != ValueType::Binary)
            return d.error(err::kDataTypeMismatch, f.name);
    }
    return applyChange(*this, d, [&]() { return d.assignValue(index, v); });
}

Status Table::setValues(std::span<const FieldValue> values) {
    Impl& d = *m_impl;
    for (const auto& fv : values)
        if (fv.first < 0 || fv.first >= fieldCount()) return d.error(err::kFieldNotFound);
    if (values.empty()) return {};
    return applyChange(*this, d, [&]() { return d.assignValues(values); });
}

Status Table::appendValues(std::span<const FieldValue> values) {
    Impl& d = *m_impl;
    for (const auto& fv : values)
        if (fv.first < 0 || fv.first >= fieldCount()) return d.error(err::kFieldNotFound);
    if (isBuffered(d.buffering)) {
        // The row and its values wait in the buffer; the commit writes them as one change.
        KES_RETURN_IF_ERROR(appendBlank());
        Status st = setValues(values);
        if (!st.ok()) (void)revertBuffer(false);
        return st;
    }
    KES_RETURN_IF_ERROR(d.checkWritable());
    KES_RETURN_IF_ERROR(d.writeBack());
    std::vector<std::uint8_t> image(d.header.recordLength);
    d.blankRecord(image);
    std::uint32_t n = 0;
    return d.appendRecord(*this, image, n, true, values);
}

Status Table::setValue(std::string_view name, const Value& v) {
    Result<int> i = requireField(name);
    if (!i) return i.status();
    return setValue(*i, v);
}

Status Table::setMemoBytes(int index, std::string_view bytes) {
    return setValue(index, Value::character(std::string(bytes)));
}

Status Table::deleteRecord() {
    Impl& d = *m_impl;
    return applyChange(*this, d, [&]() -> Status {
        d.record[0] = dbf::kDeleted;
        return {};
    });
}

Status Table::recall() {
    Impl& d = *m_impl;
    return applyChange(*this, d, [&]() -> Status {
        d.record[0] = dbf::kActive;
        return {};
    });
}

Status Table::appendBlank() {
    Impl& d = *m_impl;
    KES_RETURN_IF_ERROR(d.checkWritable());
    // Leave the current record the way a move leaves it.
    KES_RETURN_IF_ERROR(d.leaveBufferedRow(*this));
    KES_RETURN_IF_ERROR(d.writeBack());
    std::vector<std::uint8_t> image(d.header.recordLength);
    d.blankRecord(image);
    if (isBuffered(d.buffering)) {
        // The row is written, under the header lock, when it is committed. Only an
        // autoincrement value is taken now, and that needs the lock; the count alone is read
        // as it stands (a count past what the file holds is cut to the file).
        const bool counters = std::any_of(d.header.fields.begin(), d.header.fields.end(),
                                          [](const Field& f) { return f.autoIncrement(); });
        const bool lock = d.shared() && counters;
        if (lock) KES_RETURN_IF_ERROR(d.lockHeaderWait());
        Status st = d.writeThrough ? d.readDiskHeader() : Status();
        if (st.ok()) st = d.assignAutoIncrement(image);
        if (lock) d.unlockHeader();
        KES_RETURN_IF_ERROR(st);
        std::uint32_t n = d.count + 1;
        d.pending[n] = PendingRow{image, {}, true};
        d.count = n;
        d.recno = n;
        d.record = std::move(image);
        return {};
    }
    std::uint32_t n = 0;
    return d.appendRecord(*this, image, n);
}

Status Table::flush() {
    Impl& d = *m_impl;
    if (d.closed || d.mode.readOnly) return {};
    KES_RETURN_IF_ERROR(d.flushRun());
    KES_RETURN_IF_ERROR(d.writeBack());
    if (d.headerDirty || d.appendRecords > 0) KES_RETURN_IF_ERROR(d.writeHeader());
    return {};
}

Status Table::sync() {
    Impl& d = *m_impl;
    KES_RETURN_IF_ERROR(flush());
    if (d.closed || d.mode.readOnly) return {};
    KES_RETURN_IF_ERROR(d.file.sync());
    if (d.memo) KES_RETURN_IF_ERROR(d.memo->sync());
    return {};
}

}  // namespace engine
