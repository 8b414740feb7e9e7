// The change journal: what a change of a table overwrites in its files, kept in a file beside
// the table before it is overwritten, so a change that a kill (or a device that fails for
// good) stops half-way is taken back when the table is next opened.
//
// A change's writes go through io::File; while a journal is current on the thread, every write
// and truncate of a file whose undo is open (the table, its index files) first appends a
// record to the journal: the file, its size when the change began, the bytes the write
// replaces and a hash of the bytes it puts there (the records of writes that go out together,
// io::File::writeMany, are appended in one write). Memo files are not journaled: a change puts
// memos only into new blocks, which nothing refers to until the record is written.
//
// File <table>.<slot>.kcj (slot 0, 1, ... one per handle that writes; the handle holds an
// exclusive lock on byte 0x7FFFFFFF of it while it is open), records one after another:
//   u64 change number (0: no change), u16 path length, path (a file beside the table by its
//   name alone, so a copy of the journal speaks of the copies), u64 file size at the change's
//   start, u64 offset, u32 length of the replaced bytes, the replaced bytes, u32 length of the
//   new bytes, u64 hash of them, u32 hash of the record so far (little-endian; the hash takes
//   8-byte words in four interleaved chains of multiply and shift steps, change_journal.cpp;
//   recovery also reads records hashed in one chain, as journals of earlier versions were).
//   The top bit of a transaction's number is set.
// A change's records carry its number; a change that stands (or was taken back in full) ends
// by zeroing the first eight bytes (a transaction's changes share one number, and it ends
// once, with the transaction). The records that count are those from the start that carry
// the first record's number and check; the last may be torn (its write never happened).
//
// Recovery (recoverChanges, run by Table::open while no other handle has the table open; how
// the open knows that is in table_open.cpp, Windows' locks differing from Linux's): for
// the journals whose owner is gone, when every byte range the change wrote last holds either
// what it wrote or what it replaced (nothing else changed it since), the replaced bytes are
// written back newest first, then each file grown by the change is cut to its old size (its
// header is back by then), and the journal goes. A journal that fails that check is removed
// without touching the files: someone changed them since.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/io/file.h"

namespace engine::io {

class ChangeJournal {
public:
    // For the table at TABLE_PATH; nothing is created until a change writes.
    explicit ChangeJournal(std::string tablePath);
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    // A change (or a TRANSACTION of several: they nest) starts; the outermost one takes a new
    // change number.
    void begin(bool transaction = false);
    // The outermost change ends, standing or taken back in full: its records no longer count.
    // KEEP_PENDING (the files could not be put back): they stay for the next open to recover.
    Status end(bool keepPending = false);
    bool inChange() const { return m_depth > 0; }
    // Writes that take a change back (a transaction's rollback) are journaled as far as the
    // journal can grow: on a full disk the rest of them go unjournaled rather than not at all.
    void setBestEffort(bool on) { m_bestEffort = on; }

    // Before FILE is written at OFFSET with DATA (OLD: the bytes replaced, possibly shorter
    // than DATA where the write grows the file; SIZE: the file's size when the change began).
    // DEFER: the record waits in memory for the next keep() or flush(), which write it with
    // theirs in one write (several writes of a change journaled together).
    Status keep(const File& file, std::uint64_t size, std::uint64_t offset,
                std::span<const std::uint8_t> old, std::span<const std::uint8_t> data,
                bool defer = false);
    // Writes the records that wait (nothing when none does).
    Status flush();

    // Closes the journal's file and removes it unless a change is pending in it.
    void close();

private:
    Status openSlot();
    std::string m_tablePath;
    std::string m_tableDir;
    File m_file;
    std::string m_path;
    int m_depth = 0;
    std::uint64_t m_change = 0;
    std::uint64_t m_serial = 0;
    std::uint64_t m_end = 0;  // bytes of the current change's records
    bool m_pending = false;   // a change left records that count
    bool m_bestEffort = false;
    bool m_stopped = false;              // best effort: a record could not be written
    std::vector<std::uint8_t> m_record;  // records not written yet; its room is kept
};

// The journal of the change under way on this thread (nullptr: none).
ChangeJournal* currentJournal();
// Makes JOURNAL current for the life of the guard.
class JournalScope {
public:
    explicit JournalScope(ChangeJournal* journal);
    ~JournalScope();
    JournalScope(const JournalScope&) = delete;
    JournalScope& operator=(const JournalScope&) = delete;

private:
    ChangeJournal* m_previous;
};

// Whether a journal of some handle (alive or gone) lies beside the table at TABLE_PATH.
bool changeJournalsExist(std::string_view tablePath);

// Takes back the changes that the gone owners of the journals of TABLE_PATH left half-made
// (see above). REQUIRES: no other handle has the table open. TABLE: the caller's handle of
// the table, which writes the table's own bytes back (an exclusive handle on Windows shuts
// out every other). CHANGED: some file was written.
Status recoverChanges(std::string_view tablePath, bool& changed, File* table = nullptr);

}  // namespace engine::io
