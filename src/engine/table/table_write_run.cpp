// The write run of a shared table that this handle holds whole: a sweep that changes record
// after record writes them in runs, not one by one.
//
// While the handle holds the table lock (lockFile: the whole range of record and header
// locks, exclusively), no conforming writer of any process can change a record or append,
// and its readers read the records without locks (table_shared_read.cpp). A caller that owns
// such a sweep asks for collecting (Table::setCollectWrites). Then a change that moves no key
// is not written at once: its image joins the run, a block of neighbouring records kept with
// what the file holds for each, and the run is written as one change of the change journal
// (the old bytes first, then the records in one write, then the journal marked empty), so a
// kill or a failing device leaves each run whole or not at all, as it does a single record.
// Reads of these records by this handle come from the run (and the read cache, kept in step).
//
// The run reaches the file when it is full or a change does not continue it (before that
// change begins), before a change that moves keys (theirs must not be written ahead of the
// record), before a direct write of one of its records, at flush(), when the table lock goes
// (unlockAll), and at close. Readers in other processes see the changes when the run is
// written, never half a record: each record goes into the file in the one write of its run,
// and their reads are made twice. A change a kill stops before its run is written is lost,
// as an exclusive table's record not yet written back is.
//
// Collecting stops whatever else could see the file lag behind: another handle of this
// process on the table, a transaction, buffering.
#include <cstring>

#include "engine/table/table_impl.h"

namespace engine {
namespace {

constexpr std::size_t kRunBytes = 64 * 1024;

}  // namespace

bool Table::Impl::mayCollect(std::uint32_t n) const {
    if (!collectWrites || !holdsTable() || againInProcess || !journal.empty() ||
        buffering != Buffering::None || appendRecords > 0 || n > diskCount)
        return false;
    if (runRecords == 0) return true;
    const std::size_t len = header.recordLength;
    return inRun(n) || (n == runFirst + runRecords && runImages.size() + len <= kRunBytes);
}

bool Table::Impl::keysMove() const {
    for (const IndexMaintainer* m : maintainers)
        if (m->keysMove()) return true;
    return false;
}

Status Table::Impl::collect(std::uint32_t n, std::span<const std::uint8_t> image,
                            std::span<const std::uint8_t> replaced) {
    KES_RETURN_IF_ERROR(checkWritable());
    const std::size_t len = header.recordLength;
    if (inRun(n)) {
        std::memcpy(runImages.data() + static_cast<std::size_t>(n - runFirst) * len, image.data(),
                    len);
    } else {
        if (runRecords == 0) {
            runFirst = n;
            runImages.clear();
            runOld.clear();
        }
        runImages.insert(runImages.end(), image.begin(), image.begin() + len);
        runOld.insert(runOld.end(), replaced.begin(), replaced.begin() + len);
        ++runRecords;
    }
    if (cacheRecords > 0 && n >= cacheFirst && n < cacheFirst + cacheRecords)
        std::memcpy(readCache.data() + static_cast<std::size_t>(n - cacheFirst) * len, image.data(),
                    len);
    return {};
}

Status Table::Impl::flushRun() {
    if (runRecords == 0) return {};
    KES_RETURN_IF_ERROR(checkWritable());
    io::JournalScope scope(journalForChange());
    file.beginUndo();
    Status st = file.writeAt(recordOffset(runFirst), runImages, runOld);
    if (!st.ok()) {
        Status back = file.rollbackUndo();
        // What the run held is lost; the table refuses further writes.
        broken = st;
        if (io::ChangeJournal* j = io::currentJournal()) (void)j->end(!back.ok());
        runRecords = 0;
        invalidateCache();
        return st;
    }
    file.endUndo();
    runRecords = 0;
    if (io::ChangeJournal* j = io::currentJournal()) {
        st = j->end();
        if (!st.ok()) broken = st;
    }
    return st;
}

void Table::setCollectWrites(bool on) { m_impl->collectWrites = on; }

}  // namespace engine
