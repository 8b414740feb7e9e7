// Row and table buffering (pending images per record, written by commitBuffer) and the journal
// that transactions roll back (before-images per level).
#include <algorithm>

#include "engine/table/table_impl.h"

namespace engine {

Buffering Table::buffering() const { return m_impl->buffering; }

// Edits to the current row stay in record and curOriginal until they are folded into pending, so
// an empty pending map alone does not mean there is nothing to commit.
bool Table::hasPendingChanges() const { return m_impl->curBuffered || !m_impl->pending.empty(); }

Status Table::setBuffering(Buffering mode) {
    Impl& d = *m_impl;
    if (mode == d.buffering) return {};
    if (hasPendingChanges())
        return d.errorDetail(err::kInvalidArgument, "buffered changes are pending");
    KES_RETURN_IF_ERROR(d.flushRun());
    KES_RETURN_IF_ERROR(d.writeBack());
    d.buffering = mode;
    return {};
}

Status Table::commitBuffer(bool allRows, bool force) {
    Impl& d = *m_impl;
    if (d.buffering == Buffering::None) return {};
    bool rowMode =
        d.buffering == Buffering::PessimisticRow || d.buffering == Buffering::OptimisticRow;
    if (d.curBuffered) {
        PendingRow& row = d.pending[d.recno];
        row.image = d.record;
        if (!row.appended && row.original.empty()) row.original = d.curOriginal;
        d.curBuffered = false;
    }
    std::vector<std::uint32_t> rows;
    for (const auto& [n, row] : d.pending)
        if (allRows && !rowMode ? true : n == d.recno) rows.push_back(n);
    std::uint32_t current = d.recno;
    std::vector<std::uint8_t> currentImage = d.record;
    Status result;
    // The row written last, whose image the record buffer still holds.
    std::uint32_t lastWritten = 0;
    for (std::uint32_t n : rows) {
        PendingRow row = d.pending[n];
        Status st;
        if (row.appended) {
            // Appends get their real number now; in shared use another process may have
            // appended meanwhile.
            std::vector<std::uint8_t> image = row.image;
            std::uint32_t real = 0;
            d.pending.erase(n);
            d.count -= 1;
            st = d.appendRecord(*this, image, real, false);
            if (st.ok()) {
                if (n == current) current = real;
                lastWritten = real;
            } else {
                d.pending[n] = row;
                d.count += 1;
            }
        } else {
            bool taken = false;
            st = d.lockRecordWait(n, taken);
            std::vector<std::uint8_t> disk(d.header.recordLength);
            if (st.ok()) {
                d.invalidateCache();
                st = d.readDisk(n, disk);
            }
            if (st.ok() && !force && disk != row.original) st = d.error(err::kUpdateConflict);
            if (st.ok()) {
                d.recno = n;
                d.record = disk;
                st = d.beforeChange(*this);
            }
            if (st.ok()) {
                ChangeUndo undo(d);
                d.record = row.image;
                st = d.prepareKeys(*this, false);
                if (st.ok()) st = d.writeDisk(n, row.image);
                if (st.ok()) st = d.applyKeys(*this);
                if (st.ok()) {
                    d.finishKeys(*this, true);
                    st = undo.keep();
                } else {
                    st = undo.fail(st);
                }
            }
            if (taken) (void)d.file.unlock(d.recordLockOffset(n), 1);
            if (st.ok()) {
                lastWritten = n;
                d.pending.erase(n);
                if (d.recordLocks.count(n) && (d.buffering == Buffering::PessimisticRow ||
                                               d.buffering == Buffering::PessimisticTable))
                    (void)unlockRecord(n);
            }
        }
        if (!st.ok()) {
            result = st;
            break;
        }
    }
    if (!d.writeThrough && d.headerDirty && result.ok()) result = d.writeHeader();
    // Back to the record the caller was on.
    d.recno = current;
    if (current >= 1 && current <= d.count) {
        auto it = d.pending.find(current);
        if (it != d.pending.end()) {
            d.record = it->second.image;
        } else if (result.ok() && current == lastWritten) {
            // Just written from the buffer: it holds what the file holds.
        } else if (result.ok()) {
            Status st = d.readDisk(current, d.record);
            if (!st.ok()) d.record = currentImage;
        } else {
            d.record = currentImage;
        }
    } else if (current == d.count + 1) {
        d.blankRecord(d.record);
    }
    return result;
}

// Returns how many rows were dropped. An edited row just loses its entry and lock, while dropping
// an appended row also renumbers the appends above it.
Result<int> Table::revertBuffer(bool allRows) {
    Impl& d = *m_impl;
    if (d.buffering == Buffering::None) return 0;
    bool rowMode =
        d.buffering == Buffering::PessimisticRow || d.buffering == Buffering::OptimisticRow;
    if (rowMode) allRows = false;
    int reverted = 0;
    if (d.curBuffered) {
        PendingRow& row = d.pending[d.recno];
        row.image = d.record;
        if (!row.appended && row.original.empty()) row.original = d.curOriginal;
        d.curBuffered = false;
    }
    std::vector<std::uint32_t> drop;
    for (const auto& [n, row] : d.pending)
        if (allRows || n == d.recno) drop.push_back(n);
    // Appended rows after a dropped one move down to keep numbers dense.
    for (auto it = drop.rbegin(); it != drop.rend(); ++it) {
        // Going from the highest number down keeps the rest of the list valid, since each
        // renumbering touches only rows above n.
        std::uint32_t n = *it;
        PendingRow row = d.pending[n];
        d.pending.erase(n);
        ++reverted;
        if (!row.appended) {
            if (d.recordLocks.count(n)) (void)unlockRecord(n);
            continue;
        }
        std::map<std::uint32_t, PendingRow> moved;
        // With 10 records on disk and appends 11, 12 and 13, dropping 12 turns 13 into 12 and
        // lowers count from 13 to 12. Edited disk rows keep their numbers.
        for (auto& [m, r] : d.pending) moved[m > n && r.appended ? m - 1 : m] = std::move(r);
        d.pending = std::move(moved);
        d.count -= 1;
        if (d.recno > n) d.recno -= 1;
    }
    std::uint32_t n = d.recno;
    if (n > d.count + 1) n = d.count + 1;
    d.recno = 0;
    // The record buffer may still hold the discarded edits, so the row is loaded again.
    if (n >= 1) KES_RETURN_IF_ERROR(goTo(n));
    return reverted;
}

Result<Value> Table::oldValue(int index) const {
    const Impl& d = *m_impl;
    if (d.buffering == Buffering::None) return d.error(err::kNeedsBuffering);
    if (d.curBuffered) return valueIn(d.curOriginal, index);
    auto it = d.pending.find(d.recno);
    if (it != d.pending.end()) {
        // An appended row has no disk image; its old values are those of a blank record.
        if (it->second.appended) {
            std::vector<std::uint8_t> blank(d.header.recordLength);
            d.blankRecord(blank);
            return valueIn(blank, index);
        }
        return valueIn(it->second.original, index);
    }
    return value(index);
}

// ---- journal

void Table::Impl::journalCapture(std::uint32_t n) {
    JournalLevel& level = journal.back();
    // Records past the level's count are removed by truncation on rollback and need no image. For
    // the others the first capture wins, as later ones would hold changes made inside the level.
    if (n > level.count || level.before.count(n)) return;
    std::vector<std::uint8_t> image(header.recordLength);
    if (readDisk(n, image).ok()) level.before.emplace(n, std::move(image));
}

void Table::beginJournal() {
    Impl& d = *m_impl;
    (void)d.flushRun();
    (void)d.writeBack();
    // The saved header must hold the count the level starts from.
    if (!d.mode.readOnly && (d.headerDirty || d.appendRecords > 0)) (void)d.writeHeader();
    JournalLevel level;
    level.count = d.diskCount + d.appendRecords;
    level.header.resize(d.header.headerLength);
    (void)d.file.readAt(0, level.header);
    if (d.memo) {
        Result<std::uint64_t> size = d.memo->size();
        level.memoSize = size ? *size : 0;
        Result<std::uint32_t> next = d.memo->nextFree();
        level.memoNext = next ? *next : 0;
    }
    d.journal.push_back(std::move(level));
    // The change journal spans the transaction: a kill takes all of it back.
    (void)d.journalForChange(true);
}

Status Table::endJournal() {
    Impl& d = *m_impl;
    if (d.journal.empty()) return {};
    (void)d.writeBack();
    JournalLevel inner = std::move(d.journal.back());
    d.journal.pop_back();
    Status closed;
    if (d.changes) {
        // A transaction whose journal cannot be closed is taken back at the next open:
        // nothing more is written here.
        closed = d.changes->end();
        if (!closed.ok()) d.broken = closed;
    }
    if (d.journal.empty()) {
        (void)flush();
        if (d.headerHeldByJournal) {
            d.headerHeldByJournal = false;
            d.unlockHeader();
        }
        return closed;
    }
    JournalLevel& outer = d.journal.back();
    for (auto& [n, image] : inner.before)
        if (n <= outer.count && !outer.before.count(n)) outer.before.emplace(n, std::move(image));
    return closed;
}

Status Table::rollbackJournal() {
    Impl& d = *m_impl;
    if (d.journal.empty()) return {};
    // A change not yet written is written now, so the level captures its before-image and the
    // restore below tells the maintainers (they saw the change). Buffered edits stay in their
    // buffer.
    KES_RETURN_IF_ERROR(d.writeBack());
    JournalLevel level = std::move(d.journal.back());
    d.journal.pop_back();
    Status st = d.flushAppends();
    if (!st.ok()) {
        if (d.changes) (void)d.changes->end(true);
        return st;
    }
    std::uint32_t saved = d.recno;
    std::vector<std::uint8_t> savedImage = d.record;
    bool keepBuffer = d.curBuffered;
    // The writes that take the transaction back go into its change journal too: a device
    // that fails (or a kill) half-way through them leaves a journal that still takes the
    // files back to where the transaction began.
    io::JournalScope journaled(d.changes && d.changes->inChange() ? d.changes.get() : nullptr);
    if (d.changes) d.changes->setBestEffort(true);
    d.file.beginUndo();
    for (auto& [n, image] : level.before) {
        d.recno = n;
        if (!d.readDisk(n, d.record).ok()) continue;
        st = d.beforeChange(*this);
        if (!st.ok()) break;
        d.record = image;
        st = d.writeDisk(n, image, false);
        if (st.ok()) st = d.updateKeys(*this, false);
        if (!st.ok()) break;
    }
    bool shrank = d.diskCount > level.count;
    if (st.ok() && shrank) {
        d.diskCount = level.count;
        d.count = level.count + static_cast<std::uint32_t>(
                                    std::count_if(d.pending.begin(), d.pending.end(),
                                                  [](const auto& p) { return p.second.appended; }));
        // The header goes back before the file is shortened, so a device that fails half-way
        // never leaves a header that promises records the file no longer holds.
        // Autoincrement counters go back with the records.
        if (level.header.size() == d.header.headerLength) {
            st = d.file.writeAt(0, level.header);
            for (std::size_t i = 0; i < d.header.fields.size(); ++i) {
                Field& f = d.header.fields[i];
                std::size_t at = dbf::kTableHeaderSize + i * dbf::kDescriptorSize + 19;
                if (!f.autoIncrement() || at + 4 > level.header.size()) continue;
                const std::uint8_t* b = level.header.data() + at;
                f.autoIncNext = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) |
                                                          (static_cast<std::uint32_t>(b[1]) << 8) |
                                                          (static_cast<std::uint32_t>(b[2]) << 16) |
                                                          (static_cast<std::uint32_t>(b[3]) << 24));
            }
        }
        d.diskCount = level.count;
        if (st.ok()) st = d.writeHeader();
        if (st.ok()) st = d.file.truncate(d.recordOffset(level.count + 1) + 1);
        // Locks on the removed records would stand in the way of the next appender.
        for (auto it = d.recordLocks.upper_bound(level.count); it != d.recordLocks.end();) {
            if (d.shared() && !d.fileLocked) (void)d.file.unlock(d.recordLockOffset(*it), 1);
            it = d.recordLocks.erase(it);
        }
        d.invalidateCache();
        for (IndexMaintainer* m : d.maintainers) {
            if (!st.ok()) break;
            st = m->afterPack(*this);
        }
    }
    // Shared: other writers may have taken blocks after ours, so the blocks stay (nothing
    // refers to them once the records are back).
    if (st.ok() && d.memo && level.memoSize > 0 && !d.shared())
        st = d.memo->restore(level.memoSize, level.memoNext);
    d.file.endUndo();
    if (d.changes) {
        d.changes->setBestEffort(false);
        (void)d.changes->end(!st.ok());
    }
    if (d.journal.empty() && d.headerHeldByJournal) {
        d.headerHeldByJournal = false;
        d.unlockHeader();
    }
    d.invalidateCache();
    if (saved > d.count + 1) saved = d.count + 1;
    if (keepBuffer) {
        d.recno = saved;
        d.record = std::move(savedImage);
        return st;
    }
    d.recno = 0;
    if (saved >= 1 && st.ok()) st = goTo(saved);
    return st;
}

int Table::journalDepth() const { return static_cast<int>(m_impl->journal.size()); }

// In row mode leaving the row writes it, and a conflict comes back as the error. In table mode
// nothing is written and the edits wait in pending.
Status Table::Impl::leaveBufferedRow(Table& self) {
    if (!curBuffered) return {};
    if (buffering == Buffering::PessimisticRow || buffering == Buffering::OptimisticRow)
        return self.commitBuffer(false, false);
    PendingRow& row = pending[recno];
    row.image = record;
    if (!row.appended && row.original.empty()) row.original = curOriginal;
    curBuffered = false;
    return {};
}

}  // namespace engine
