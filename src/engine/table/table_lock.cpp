// Record, header and file locks of shared tables. Two schemes exist, chosen by the structural
// index flag as other engines choose them:
//   A (flag clear): header 0x40000000, record r at 0x40000000 + header length + (r-1) * length
//   B (flag set):   header 0x7FFFFFFE, record r at 0x7FFFFFFE - r
// The file lock covers 0x40000000 .. 0x7FFFFFFE, the superset of both schemes' bytes.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/table/table_impl.h"

namespace engine {
namespace {

// Takes the exclusive byte lock at OFFSET, retrying until RETRY_MS have passed. Another process
// holds such a lock for one change, well under a millisecond: the first retries only give up the
// processor, later ones sleep, from 4 microseconds doubling up to 200.
Result<bool> lockWithRetry(io::File& file, std::uint64_t offset, int retryMs) {
    using Clock = std::chrono::steady_clock;
    Result<bool> got = file.tryLock(offset, 1, io::LockKind::Exclusive);
    if (!got || *got) return got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(retryMs);
    constexpr int kYields = 64;
    int tries = 0;
    auto pause = std::chrono::microseconds(4);
    while (true) {
        if (Clock::now() > deadline) return false;
        if (tries < kYields) {
            ++tries;
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(200));
        }
        got = file.tryLock(offset, 1, io::LockKind::Exclusive);
        if (!got || *got) return got;
    }
}

}  // namespace

std::uint64_t Table::Impl::recordLockOffset(std::uint32_t n) const {
    if (header.flags & dbf::kFlagStructuralIndex) return kSchemeBBase - n;
    return kSchemeABase + recordOffset(n);
}

std::uint64_t Table::Impl::headerLockOffset() const {
    return (header.flags & dbf::kFlagStructuralIndex) ? kSchemeBBase : kSchemeABase;
}

Status Table::Impl::lockHeaderWait() {
    if (!shared() || fileLocked) return {};
    Result<bool> got = lockWithRetry(file, headerLockOffset(), lockRetryMs);
    if (!got) return got.status();
    if (!*got) return error(err::kFileInUseByAnother, path);
    return {};
}

void Table::Impl::unlockHeader() {
    if (shared() && !fileLocked) (void)file.unlock(headerLockOffset(), 1);
}

Status Table::Impl::lockRecordWait(std::uint32_t n, bool& taken) {
    taken = false;
    if (!shared() || fileLocked || recordLocks.count(n)) return {};
    Result<bool> got = lockWithRetry(file, recordLockOffset(n), lockRetryMs);
    if (!got) return got.status();
    if (!*got) return error(err::kRecordInUseByAnother);
    taken = true;
    return {};
}

Result<bool> Table::lockRecord(std::uint32_t n) {
    Impl& d = *m_impl;
    if (n < 1 || n > d.count) return d.error(err::kRecordOutOfRange);
    if (!d.shared() || d.fileLocked || d.recordLocks.count(n)) {
        d.recordLocks.insert(n);
        return true;
    }
    Result<bool> got = d.file.tryLock(d.recordLockOffset(n), 1, io::LockKind::Exclusive);
    if (!got) return got;
    if (*got) {
        d.recordLocks.insert(n);
        // Another process may have changed the record before we locked it.
        d.invalidateCache();
        if (d.recno == n && !d.curBuffered && !d.recordDirty && n <= d.diskCount)
            KES_RETURN_IF_ERROR(d.readDisk(n, d.record));
    }
    return *got;
}

Status Table::unlockRecord(std::uint32_t n) {
    Impl& d = *m_impl;
    if (!d.recordLocks.erase(n)) return {};
    if (d.shared() && !d.fileLocked) return d.file.unlock(d.recordLockOffset(n), 1);
    return {};
}

Result<bool> Table::lockFile() {
    Impl& d = *m_impl;
    if (d.fileLocked) return true;
    if (!d.shared()) {
        d.fileLocked = true;
        return true;
    }
    // Our own record locks lie inside the range; OFD locks of one handle merge, so release
    // them first and take the whole range.
    for (std::uint32_t n : d.recordLocks) (void)d.file.unlock(d.recordLockOffset(n), 1);
    Result<bool> got = d.file.tryLock(kFileLockStart, kFileLockLength, io::LockKind::Exclusive);
    if (!got || !*got) {
        for (std::uint32_t n : d.recordLocks)
            (void)d.file.tryLock(d.recordLockOffset(n), 1, io::LockKind::Exclusive);
        return got;
    }
    d.fileLocked = true;
    d.invalidateCache();
    return true;
}

Result<bool> Table::lockHeader() {
    Impl& d = *m_impl;
    if (!d.shared() || d.fileLocked) return true;
    Result<bool> got = d.file.tryLock(d.headerLockOffset(), 1, io::LockKind::Exclusive);
    if (got && *got) KES_RETURN_IF_ERROR(d.readDiskHeader());
    return got;
}

Status Table::unlockHeader() {
    m_impl->unlockHeader();
    return {};
}

Status Table::unlockAll() {
    Impl& d = *m_impl;
    // What the table's lock kept from others goes to the file before they may change it.
    Status st = d.flushRun();
    if (d.shared()) {
        if (d.fileLocked) {
            (void)d.file.unlock(kFileLockStart, kFileLockLength);
            // Others may change records now: the cache filled while we held it is stale.
            d.invalidateCache();
        } else {
            for (std::uint32_t n : d.recordLocks) (void)d.file.unlock(d.recordLockOffset(n), 1);
        }
    }
    d.recordLocks.clear();
    d.fileLocked = false;
    return st;
}

bool Table::isRecordLocked(std::uint32_t n) const {
    return m_impl->fileLocked || m_impl->recordLocks.count(n) > 0;
}

bool Table::isFileLocked() const { return m_impl->fileLocked; }

bool Table::holdsRecordLocks() const { return !m_impl->recordLocks.empty(); }

void Table::setLockWait(int milliseconds) {
    m_impl->lockRetryMs = milliseconds < 0 ? 0 : milliseconds;
}

int Table::lockWait() const { return m_impl->lockRetryMs; }

void Table::setScratch(bool scratch) { m_impl->scratch = scratch; }

bool Table::scratch() const { return m_impl->scratch; }

}  // namespace engine
