// Internal state of an open table, shared by the table_*.cpp files only.
//
// Invariants:
//  1. record holds the image of record recno (or the blank phantom record when recno ==
//     count + 1); views handed out point into it.
//  2. recordDirty (exclusive, unbuffered use only): record differs from the disk and is written
//     by writeBack() before any other record is loaded, before flush and before close.
//  3. appendBuf holds records appendStart .. appendStart + n - 1, not yet written (exclusive
//     use); every read of those records is served from it.
//  4. count counts records on disk, appended but unwritten records and pending buffered
//     appends; diskCount is what the header on disk says (or will say after writeHeader()).
//  5. Each journal level holds the disk image, as it was when the level began, of every record
//     written since, up to the record count at its start.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/dbf/field_codec.h"
#include "engine/dbf/header.h"
#include "engine/io/change_journal.h"
#include "engine/io/file.h"
#include "engine/memo/memo_file.h"
#include "engine/table/index_hook.h"
#include "engine/table/table.h"

namespace engine {

// Lock offsets shared with other engines (see the format notes on sharing).
inline constexpr std::uint64_t kOpenModeLock =
    kTableOpenModeLock;  // shared/exclusive use of the file
inline constexpr std::uint64_t kSchemeABase = 0x40000000;
inline constexpr std::uint64_t kSchemeBBase = 0x7FFFFFFE;
inline constexpr std::uint64_t kFileLockStart = 0x40000000;
inline constexpr std::uint64_t kFileLockLength = 0x3FFFFFFF;

using FieldValue = Table::FieldValue;

struct PendingRow {
    std::vector<std::uint8_t> image;     // buffered new image
    std::vector<std::uint8_t> original;  // disk image when buffering began (empty for appends)
    bool appended = false;
};

struct JournalLevel {
    std::uint32_t count = 0;
    std::vector<std::uint8_t> header;  // header bytes at begin (autoincrement counters)
    std::map<std::uint32_t, std::vector<std::uint8_t>> before;
    std::uint64_t memoSize = 0;
    std::uint32_t memoNext = 0;
};

struct Table::Impl {
    std::string path;
    std::string memoPath;
    io::File file;
    dbf::Header header;
    dbf::RecordLayout layout;
    std::unique_ptr<memo::MemoFile> memo;
    OpenMode mode;
    int workArea = 0;
    bool deleteOnClose = false;
    bool writeThrough = false;  // shared use, or another handle of this process has the file
    bool closed = false;
    Status broken;  // sticky: after a failed write nothing more is written
    // What a change overwrites, on disk before it is overwritten (made at the first change).
    std::unique_ptr<io::ChangeJournal> changes;
    io::ChangeJournal* journalForChange(bool transaction = false);

    std::vector<std::uint8_t> record;
    std::uint32_t recno = 0;
    std::uint32_t count = 0;
    std::uint32_t diskCount = 0;
    bool recordDirty = false;
    bool headerDirty = false;

    std::vector<std::uint8_t> appendBuf;
    std::uint32_t appendStart = 0;
    std::uint32_t appendRecords = 0;

    std::vector<std::uint8_t> readCache;  // records cacheFirst .. cacheFirst + cacheRecords - 1
    std::vector<std::uint8_t> recheck;    // a shared read's second image (readDisk)
    std::uint32_t cacheFirst = 0;
    std::uint32_t cacheRecords = 0;

    // Shared reads through a view of the file (table_shared_read.cpp): VIEW holds the file's
    // first VIEW_LENGTH bytes; VIEW_REFUSED once the platform gave none or a copy found the
    // file shorter than the count promised.
    const std::uint8_t* view = nullptr;
    std::uint64_t viewLength = 0;
    bool viewRefused = false;
    // Images of records read whole while another held their lock (table_shared_read.cpp): a
    // copy equal to one of them is that version. A few, replaced in turn.
    struct WholeImage {
        std::uint32_t record = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<WholeImage> wholeImages;
    std::size_t nextWholeImage = 0;
    // Another handle of this process has the file (the session's AGAIN; setWriteThrough).
    bool againInProcess = false;

    // The write run of a table held whole (table_write_run.cpp): records runFirst ..
    // runFirst + runRecords - 1 as changed (runImages) and as the file holds them (runOld).
    bool collectWrites = false;
    std::uint32_t runFirst = 0;
    std::uint32_t runRecords = 0;
    std::vector<std::uint8_t> runImages;
    std::vector<std::uint8_t> runOld;

    // Read steps (Table::beginReadStep): their depth, and the record last read from disk in the
    // current step (freshRecno 0: none).
    int readSteps = 0;
    std::uint32_t freshRecno = 0;
    std::vector<std::uint8_t> freshImage;

    std::vector<IndexMaintainer*> maintainers;

    std::set<std::uint32_t> recordLocks;
    bool fileLocked = false;
    int lockRetryMs = 10000;
    // A scratch copy: a rewrite skips its syncs, the one who commits the copy makes it durable.
    bool scratch = false;

    Buffering buffering = Buffering::None;
    std::map<std::uint32_t, PendingRow> pending;
    bool curBuffered = false;
    std::vector<std::uint8_t> curOriginal;

    std::vector<JournalLevel> journal;
    // Shared use: an append inside a transaction keeps the header lock until the transaction
    // ends, so no other user appends behind records a rollback removes.
    bool headerHeldByJournal = false;

    // ---- helpers (table_io.cpp)
    bool shared() const { return !mode.exclusive; }
    // Changes reach the file at once: in shared use, and where indexes follow the table, so a
    // change is written together with its keys (a write that fails later would leave the keys
    // ahead of the table).
    bool direct() const {
        if (writeThrough) return true;
        for (const IndexMaintainer* m : maintainers)
            if (m->keepsKeys()) return true;
        return false;
    }
    Error error(int number, std::string_view parameter = {}) const;
    Error errorDetail(int number, std::string_view detail) const;
    std::uint64_t recordOffset(std::uint32_t n) const {
        return header.headerLength + static_cast<std::uint64_t>(n - 1) * header.recordLength;
    }
    Status readDisk(std::uint32_t n, std::span<std::uint8_t> out);
    // REPLACED, when given, is what the file holds for record N now (read under its lock): the
    // undo keeps it without reading the record back.
    Status writeDisk(std::uint32_t n, std::span<const std::uint8_t> image, bool journal = true,
                     std::span<const std::uint8_t> replaced = {});
    Status flushAppends();
    Status writeBack();  // the dirty current record
    // Leaves the current record the way a move leaves it: a row buffer is committed, a table
    // buffer keeps the row's edits among its pending rows. SELF is the table owning this Impl.
    Status leaveBufferedRow(Table& self);
    Status writeHeader();  // 32-byte table header (count, date, flags) + EOF marker
    // Direct use: record N (the current record, appended past the last) with the end marker
    // and the header that counts it, journaled together.
    Status writeAppended(std::uint32_t n);
    // The end marker after diskCount's record and the header counting it; LAST: that record's
    // bytes, written first.
    Status writeCount(std::span<const std::uint8_t> last);
    Status readDiskHeader();  // record count and autoincrement counters from disk
    void invalidateCache() { cacheRecords = 0; }

    // ---- shared reads (table_shared_read.cpp)
    // Shared use, the table lock held: no other conforming writer changes a record or appends.
    bool holdsTable() const { return shared() && fileLocked; }
    // A record read without its lock, while others may be writing it: a whole image.
    Status readShared(std::uint32_t n, std::span<std::uint8_t> out);
    bool knownWhole(std::uint32_t n, std::span<const std::uint8_t> image) const;
    void rememberWhole(std::uint32_t n, std::span<const std::uint8_t> image);
    // Record N, read while this handle holds its lock (or the table's): what the file holds.
    Status readLocked(std::uint32_t n, std::span<std::uint8_t> out);
    // One copy of record N into OUT; with SAME, a second copy compared with OUT instead.
    Status copyRecord(std::uint32_t n, std::span<std::uint8_t> out, bool* same);
    void dropView();

    // ---- the write run of a held table (table_write_run.cpp)
    // Whether a change of record N may join the run now (the table held, collecting asked for,
    // nothing else in this process reading the file, no transaction or buffering), given that
    // it moves no key.
    bool mayCollect(std::uint32_t n) const;
    bool inRun(std::uint32_t n) const {
        return runRecords > 0 && n >= runFirst && n < runFirst + runRecords;
    }
    // Record N's new IMAGE joins the run; REPLACED is what the file holds for it.
    Status collect(std::uint32_t n, std::span<const std::uint8_t> image,
                   std::span<const std::uint8_t> replaced);
    // Writes the run as one change. REQUIRES: no change of this table under way.
    Status flushRun();
    bool keysMove() const;
    void blankRecord(std::span<std::uint8_t> rec) const;
    Status checkWritable() const;

    // ---- locks (table_lock.cpp)
    std::uint64_t recordLockOffset(std::uint32_t n) const;
    std::uint64_t headerLockOffset() const;
    Status lockHeaderWait();
    void unlockHeader();
    // Takes the record lock for a write (automatic lock); sets TAKEN when it was not held.
    Status lockRecordWait(std::uint32_t n, bool& taken);

    // ---- changes (table_write.cpp)
    // Appends IMAGE as a new record with its keys, and makes it current; a failure leaves
    // table, memo and indexes as they were.
    // COUNTERS: the image takes its autoincrement values now (a buffered row took them when
    // it was appended).
    // VALUES go into the image (memos into new blocks) inside the change.
    Status appendRecord(Table& t, std::vector<std::uint8_t>& image, std::uint32_t& newRecno,
                        bool counters = true, std::span<const FieldValue> values = {});
    // Puts VALUES into the current record buffer, memos written to new blocks; stops at the
    // first that fails (the caller takes the change back).
    Status assignValues(std::span<const FieldValue> values);
    Status assignValue(int index, const Value& v);
    Status assignAutoIncrement(std::span<std::uint8_t> image);
    // The maintainers' phases (index_hook.h) for the current record.
    Status beforeChange(Table& t);
    Status prepareKeys(Table& t, bool appended);
    // On failure the maintainers that applied already have been taken back.
    Status applyKeys(Table& t);
    void finishKeys(Table& t, bool keep);
    // All three, for a change that is already written and is not taken back (a rollback).
    Status updateKeys(Table& t, bool appended);
    Status writeMemo(int index, std::string_view bytes, std::uint32_t type);
    // Writes the run of appended records when one more would make it overflow, so an append
    // never writes records other than its own.
    Status makeRoomForAppend();

    // ---- pack and zap (table_pack.cpp): the table written anew with its live records
    // (KEEP_LIVE) or none.
    Status rewrite(Table& t, bool keepLive);

    // ---- journal (table_buffer.cpp)
    void journalCapture(std::uint32_t n);

    // Scratch of ChangeUndo (its capacity is kept between changes).
    std::vector<std::uint8_t> undoRecord;
    std::vector<std::int32_t> undoAutoInc;
};

// One change of the table that is taken back as a whole when it fails: the bytes of table and
// memo file (their undo), and the state of the table in memory. REQUIRES: one at a time.
class ChangeUndo {
public:
    explicit ChangeUndo(Table::Impl& d);
    ~ChangeUndo();
    ChangeUndo(const ChangeUndo&) = delete;
    ChangeUndo& operator=(const ChangeUndo&) = delete;

    // Puts files and state back and answers WHY. When a file cannot be put back the table is
    // broken: nothing more is written to it.
    Status fail(Status why);
    // The change stands; an error when its journal cannot be closed (see there).
    Status keep();

private:
    Table::Impl& m_d;
    io::JournalScope m_journal;
    bool m_done = false;
    std::uint32_t m_recno, m_count, m_diskCount, m_headerCount, m_appendStart, m_appendRecords;
    std::size_t m_appendBytes;
    bool m_recordDirty, m_headerDirty;
};

}  // namespace engine
