// Reads of a shared index file without its lock.
//
// Every writer of a shared index file (this engine and the other programs of the format) holds
// the index lock, one byte at 0x7FFFFFFE, while it changes the file, and moves the change
// counter at offset 8 of the file header before it lets go. A reader that holds the lock sees
// the file between two changes. This engine's reads take the lock only when they need the
// file itself:
//
//   1. Pages enter the cache only while the lock is held (lock(), or step 3), together with the
//      counter the file held then, C. The cache is therefore the file as it stood at C.
//   2. A read begins by loading the counter from a shared view of the file's first page (a load
//      from memory the system keeps in step with every process's writes, no call into the
//      system). When it is C and no other handle of this process wrote the file, the read uses
//      the cache as it stands.
//   3. When the cache lacks a page, the read takes the lock and loads the counter again. Still
//      C: nobody changed the file since the cache was filled, so the pages read now belong with
//      those cached; the read goes on under the lock and lets go at its end. Moved: the read
//      stops without touching the cache (restartNeeded()), lets go, and is done again under the
//      lock from the start, where lock() drops the cache.
//   4. Any other counter at step 2 takes the lock for the whole read, as before.
//
// Why it is safe: a read that never left the cache answers from the file as it stood at C, and
// C was still the file's counter when the read began, so no change had been completed then; a
// writer that is half-way has not moved the counter and its pages are not in our cache, which
// only holds what was read under the lock. The answer is the one a locked reader would have had
// just before that writer took the lock. A read that needed the file took the lock and checked
// that the cache still belongs to the file (step 3), the check a locked reader makes. A counter
// torn by a concurrent write (the four bytes loaded while they change) is either the old value,
// as if loaded a moment earlier, or another value, which takes the lock. Our own writes happen
// under the lock and keep the cache and C in step. The lock byte lies far past the data, so the
// view is not kept from the page by any lock. Network file systems give no such view (their
// caches are made fresh by the locks themselves), nor do layers that stand in for the system
// in tests; there every shared read takes the lock. The counter has 32 bits: a reader would be
// fooled only by exactly 2^32 changes between two of its reads. Programs of the format never cut
// an index file short while others have its table open; one that does makes the load of the
// counter fault, which is caught (io::copyFromView): the view is dropped and the read takes the
// lock and reads the file, which reports it cut short.
#include "engine/index/page_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/spin_lock.h"
#include "engine/index/bytes.h"
#include "engine/index/index_header.h"
#include "engine/io/change_journal.h"
#include "engine/io/view_copy.h"

namespace engine::index {
namespace {

constexpr std::uint64_t kLockOffset = 0x7FFFFFFE;
constexpr int kLockSpins = 200;
constexpr std::uint32_t kHeadPages = 16;

// One write counter per file (device and file number) shared by every handle of the process.
// The table holds a counter only while a handle has its file open: the last handle to let go
// takes the entry out, so the process keeps nothing for files it closed. The table is never
// destroyed, since a handle may be closed after the statics at exit.
struct WriteCounters {
    SpinLock mutex;
    std::map<io::FileIdentity, std::weak_ptr<std::atomic<std::uint64_t>>> counters;
};

WriteCounters& writeCounters() {
    static auto* table = new WriteCounters;
    return *table;
}

std::shared_ptr<std::atomic<std::uint64_t>> writeCounterOf(const io::FileIdentity& id) {
    // Made before the table is locked, since its deleter locks it: a counter not wanted after
    // all (another handle has the file open) is let go once the lock is released.
    std::shared_ptr<std::atomic<std::uint64_t>> fresh(
        new std::atomic<std::uint64_t>(0), [id](std::atomic<std::uint64_t>* gone) {
            delete gone;
            WriteCounters& t = writeCounters();
            std::lock_guard<SpinLock> held(t.mutex);
            auto it = t.counters.find(id);
            // A handle opened since may have put a new counter in the entry: it stays.
            if (it != t.counters.end() && it->second.expired()) t.counters.erase(it);
        });
    WriteCounters& table = writeCounters();
    std::lock_guard<SpinLock> lock(table.mutex);
    auto& slot = table.counters[id];
    if (auto counter = slot.lock()) return counter;
    slot = fresh;
    return fresh;
}

// Writes to index files by any handle of the process: while it stands, no other handle wrote
// the file a handle has open, and the handle need not look at the file's own count.
std::atomic<std::uint64_t> g_processWrites{0};

}  // namespace

void PageFile::noteOwnWrite() {
    if (!m_writes) return;
    m_writesSeen = ++*m_writes;
    // Counted after the file's own count: whoever sees this write in the process count sees
    // it in the file's.
    const std::uint64_t before = g_processWrites.fetch_add(1);
    if (before == m_processSeen) m_processSeen = before + 1;
}

bool PageFile::writtenByOtherHandle() {
    if (!m_writes) return false;
    const std::uint64_t all = g_processWrites.load();
    if (all == m_processSeen) return false;
    if (m_writes->load() != m_writesSeen) return true;
    // None of the writes up to ALL was to this file.
    m_processSeen = all;
    return false;
}

Result<std::unique_ptr<PageFile>> PageFile::open(const std::string& path, Mode mode) {
    io::Access access = io::Access::Read;
    if (mode == Mode::ReadWrite) access = io::Access::ReadWrite;
    if (mode == Mode::Create) access = io::Access::Create;
    Result<io::File> file = io::File::open(path, access);
    if (!file) return file.status();
    std::unique_ptr<PageFile> f(new PageFile());
    f->m_file = std::move(*file);
    f->m_path = path;
    f->m_writable = mode != Mode::Read;
    Result<std::uint64_t> size = f->m_file.size();
    if (!size) return size.status();
    f->m_size = *size;
    f->m_writes = writeCounterOf(f->m_file.identity());
    f->m_processSeen = g_processWrites.load();
    f->m_writesSeen = f->m_writes->load();
    if (f->m_size >= header::kChangeCounter + 4) {
        auto counter = f->readCounter();
        if (counter.ok()) {
            f->m_counter = *counter;
            f->m_counterKnown = true;
        }
    }
    return f;
}

PageFile::~PageFile() = default;

void PageFile::refreshSize() {
    // What waits would grow the file past the size it has now.
    if (!m_pending.empty() && !flushPending().ok()) return;
    if (Result<std::uint64_t> size = m_file.size()) {
        m_size = *size;
        m_sizeKnown = true;
    }
}

Status PageFile::checkOffset(std::uint64_t offset, std::uint64_t len) {
    if ((offset > m_size || len > m_size - offset) && !m_sizeKnown) refreshSize();
    if (offset > m_size || len > m_size - offset) {
        return corruptIndex(m_path, "offset " + std::to_string(offset) + " beyond end of file");
    }
    return {};
}

Result<const std::uint8_t*> PageFile::page(std::uint32_t offset) {
    if (offset % kPageSize != 0 || offset == kNone) {
        return corruptIndex(m_path, "page offset " + std::to_string(offset) + " not on a page");
    }
    const std::uint32_t n = offset / kPageSize;
    if (const std::uint8_t* cached = m_cache.find(n)) return cached;
    if (m_optimistic && !m_lockedForRead) KES_RETURN_IF_ERROR(lockForMiss());
    KES_RETURN_IF_ERROR(checkOffset(offset, kPageSize));
    KES_RETURN_IF_ERROR(flushPending());
    m_cache.growTo(std::min<std::uint64_t>(m_size / kPageSize, kMaxCachePages));
    if (m_cache.size() + kReadAheadPages <= m_cache.capacity()) {
        // While the cache has room, the aligned block around the page comes in one read: the
        // pages a bulk build writes lie side by side, so the next seeks find their leaves here
        // instead of asking the system for each. They are read under the same lock as the page
        // asked for, and writes keep them in step, as they do any cached page.
        const std::uint32_t first = n / kReadAheadPages * kReadAheadPages;
        const std::uint64_t from = std::uint64_t{first} * kPageSize;
        const std::uint64_t want =
            std::min<std::uint64_t>(kReadAheadPages * kPageSize, m_size > from ? m_size - from : 0);
        std::array<std::uint8_t, kReadAheadPages * kPageSize> block;
        Result<std::size_t> got = m_file.readAt(from, std::span<std::uint8_t>(block.data(), want));
        if (!got) return got.status();
        // Reserved pages not yet written may end the file early: only the page asked for must
        // be there whole.
        const std::size_t whole = *got / kPageSize;
        if (n - first >= whole) return corruptIndex(m_path, "unexpected end of file");
        for (std::uint32_t i = 0; i < whole; ++i) {
            if (first + i == n || m_cache.find(first + i)) continue;
            std::memcpy(m_cache.insert(first + i), block.data() + std::size_t{i} * kPageSize,
                        kPageSize);
        }
        // Last, so no frame taken after it can be its own.
        std::uint8_t* slot = m_cache.insert(n);
        std::memcpy(slot, block.data() + std::size_t{n - first} * kPageSize, kPageSize);
        return static_cast<const std::uint8_t*>(slot);
    }
    std::uint8_t* slot = m_cache.insert(n);
    Status s = readFile(offset, {slot, kPageSize});
    if (!s.ok()) {
        m_cache.erase(n);
        return s;
    }
    return static_cast<const std::uint8_t*>(slot);
}

Status PageFile::read(std::uint64_t offset, std::span<std::uint8_t> out) {
    KES_RETURN_IF_ERROR(checkOffset(offset, out.size()));
    // Pages in the cache hold what the file holds (a tag's header after another writer's
    // change comes with the pages the lock read).
    if (!out.empty() && m_cache.size() > 0) {
        const std::uint64_t first = offset / kPageSize;
        const std::uint64_t last = (offset + out.size() - 1) / kPageSize;
        bool cached = last - first < 8;
        for (std::uint64_t p = first; cached && p <= last; ++p)
            cached = m_cache.find(static_cast<std::uint32_t>(p)) != nullptr;
        if (cached) {
            for (std::uint64_t p = first; p <= last; ++p) {
                const std::uint8_t* page = m_cache.find(static_cast<std::uint32_t>(p));
                const std::uint64_t from = std::max(p * kPageSize, offset);
                const std::uint64_t to = std::min((p + 1) * kPageSize, offset + out.size());
                std::memcpy(out.data() + (from - offset), page + (from - p * kPageSize), to - from);
            }
            return {};
        }
    }
    if (m_optimistic && !m_lockedForRead) KES_RETURN_IF_ERROR(lockForMiss());
    return readFile(offset, out);
}

Status PageFile::readFile(std::uint64_t offset, std::span<std::uint8_t> out) {
    KES_RETURN_IF_ERROR(flushPending());
    Result<std::size_t> got = m_file.readAt(offset, out);
    if (!got) return got.status();
    if (*got != out.size()) return corruptIndex(m_path, "unexpected end of file");
    return {};
}

bool PageFile::deferring() const {
    if (!m_file.undoOpen()) return false;
    const io::ChangeJournal* j = io::currentJournal();
    return j != nullptr && j->inChange();
}

Status PageFile::failedWrite(const Status& st) {
    // Part of it may be in the file: nothing cached is trusted any more.
    forgetPages();
    if (Result<std::uint64_t> size = m_file.size()) {
        m_size = std::max(m_size, *size);
        m_sizeKnown = true;
    }
    return st;
}

Status PageFile::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!m_writable) return makeError(err::kAccessDenied, m_path);
    if (!m_broken.ok()) return m_broken;
    // A write inside one cached page: the cache holds what the file holds there (under the
    // index lock), so the undo keeps it without reading it back.
    const std::uint8_t* known = nullptr;
    if (m_file.undoOpen() && !bytes.empty() &&
        offset / kPageSize == (offset + bytes.size() - 1) / kPageSize &&
        offset + bytes.size() <= m_size) {
        known = m_cache.find(static_cast<std::uint32_t>(offset / kPageSize));
    }
    if (deferring()) {
        KES_RETURN_IF_ERROR(m_flushFailed);
        bool merged = false;
        for (const Pending& p : m_pending) {
            if (p.offset == offset && p.length == bytes.size()) {
                // The same range again: the file gets the last bytes, the journal what the
                // first write replaced.
                std::memcpy(m_pendingBytes.data() + p.at, bytes.data(), bytes.size());
                merged = true;
                break;
            }
            if (offset < p.offset + p.length && p.offset < offset + bytes.size()) {
                KES_RETURN_IF_ERROR(flushPending());
                break;
            }
        }
        if (!merged) {
            Pending p{offset, m_pendingBytes.size(), bytes.size(), kUnknown};
            m_pendingBytes.insert(m_pendingBytes.end(), bytes.begin(), bytes.end());
            if (known) {
                p.replacedAt = m_pendingBytes.size();
                const std::uint8_t* from = known + offset % kPageSize;
                m_pendingBytes.insert(m_pendingBytes.end(), from, from + bytes.size());
            }
            m_pending.push_back(p);
        }
    } else {
        Status st = known
                        ? m_file.writeAt(offset, bytes, {known + offset % kPageSize, bytes.size()})
                        : m_file.writeAt(offset, bytes);
        if (!st.ok()) return failedWrite(st);
    }
    ++m_version;
    if (offset + bytes.size() > m_size) m_size = offset + bytes.size();
    if (offset < header::kChangeCounter + 4 && offset + bytes.size() > header::kChangeCounter)
        m_counterWritten = true;
    // Other handles of this process see the change; this one has seen its own writes.
    noteOwnWrite();
    // Keep cached pages in step with what was written.
    std::uint64_t first = offset / kPageSize * kPageSize;
    for (std::uint64_t p = first; p < offset + bytes.size(); p += kPageSize) {
        std::uint8_t* cached = m_cache.find(static_cast<std::uint32_t>(p / kPageSize));
        if (!cached) continue;
        std::uint64_t from = std::max(p, offset);
        std::uint64_t to = std::min(p + kPageSize, offset + bytes.size());
        std::memcpy(cached + (from - p), bytes.data() + (from - offset), to - from);
    }
    return {};
}

Status PageFile::flushPending() {
    if (!m_flushFailed.ok()) return m_flushFailed;
    if (m_pending.empty()) return {};
    m_batch.clear();
    for (const Pending& p : m_pending) {
        std::span<const std::uint8_t> replaced;
        if (p.replacedAt != kUnknown) replaced = {m_pendingBytes.data() + p.replacedAt, p.length};
        m_batch.push_back({p.offset, {m_pendingBytes.data() + p.at, p.length}, replaced});
    }
    Status st = m_file.writeMany(m_batch);
    m_pending.clear();
    m_pendingBytes.clear();
    m_batch.clear();
    if (!st.ok()) {
        // Answered by every later flush of the change, whoever asked first.
        m_flushFailed = st;
        return failedWrite(st);
    }
    return {};
}

Result<std::uint32_t> PageFile::reserve(std::uint32_t count) {
    if (!m_sizeKnown) refreshSize();
    std::uint64_t at = (m_size + kPageSize - 1) / kPageSize * kPageSize;
    std::uint64_t end = at + std::uint64_t{count} * kPageSize;
    if (end >= kLockOffset) return makeErrorDetail(err::kAccessDenied, m_path, "index file full");
    m_size = end;
    return static_cast<std::uint32_t>(at);
}

Result<std::uint32_t> PageFile::append(std::uint32_t count) {
    if (!m_sizeKnown) refreshSize();
    std::uint64_t at = (m_size + kPageSize - 1) / kPageSize * kPageSize;
    if (at + std::uint64_t{count} * kPageSize >= kLockOffset) {
        return makeErrorDetail(err::kAccessDenied, m_path, "index file full");
    }
    std::vector<std::uint8_t> zeros(std::size_t{count} * kPageSize, 0);
    KES_RETURN_IF_ERROR(write(at, zeros));
    return static_cast<std::uint32_t>(at);
}

bool PageFile::takeChangeByOtherHandle() {
    if (!writtenByOtherHandle()) return false;
    m_writesSeen = m_writes->load();
    forgetPages();
    refreshSize();
    return true;
}

Status PageFile::truncate(std::uint64_t size) {
    if (!m_broken.ok()) return m_broken;
    KES_RETURN_IF_ERROR(flushPending());
    Status st = m_file.truncate(size);
    forgetPages();
    if (!st.ok()) {
        refreshSize();
        return st;
    }
    m_size = size;
    m_sizeKnown = true;
    noteOwnWrite();
    return {};
}

Status PageFile::flush() {
    KES_RETURN_IF_ERROR(flushPending());
    if (m_writable) return m_file.sync();
    return {};
}

void PageFile::beginUndo() {
    m_flushFailed = Status();
    m_file.beginUndo();
    m_undoSize = m_size;
    m_undoSizeKnown = m_sizeKnown;
}

Status PageFile::rollbackUndo() {
    // Writes that never reached the file need no taking back.
    m_flushFailed = Status();
    m_pending.clear();
    m_pendingBytes.clear();
    if (!m_file.undoOpen()) return {};
    Status st = m_file.rollbackUndo();
    // The file holds part of a change that could not be taken back: nothing more is written.
    if (!st.ok()) m_broken = st;
    forgetPages();
    m_size = m_undoSize;
    m_sizeKnown = m_undoSizeKnown;
    noteOwnWrite();
    return st;
}

Result<std::uint32_t> PageFile::readCounter() {
    std::uint8_t b[4];
    KES_RETURN_IF_ERROR(read(header::kChangeCounter, b));
    return readBe32(b);
}

bool PageFile::viewedCounter(std::uint32_t& counter) {
    // A program that cut the file short under the view would stop the process at this load;
    // the copy answers false instead, and the file is read through the system from then on.
    std::uint8_t b[4];
    if (!io::copyFromView(b, const_cast<const std::uint8_t*>(m_view) + header::kChangeCounter,
                          sizeof b)) {
        m_view = nullptr;
        return false;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    counter = readBe32(b);
    return true;
}

bool PageFile::beginRead() {
    m_restart = false;
    if (!m_counterKnown || m_cache.size() == 0) return false;
    if (!m_viewAsked) {
        m_viewAsked = true;
        if (m_size >= kPageSize) m_view = m_file.viewHead(kPageSize);
    }
    if (!m_view) return false;
    if (writtenByOtherHandle()) return false;
    std::uint32_t counter = 0;
    if (!viewedCounter(counter) || counter != m_counter) return false;
    m_optimistic = true;
    return true;
}

void PageFile::endRead(bool changed) {
    const bool locked = m_lockedForRead;
    m_lockedForRead = false;
    m_optimistic = false;
    m_restart = false;
    if (locked) (void)unlock(changed);
}

Status PageFile::lockForMiss() {
    // After a restart was asked for, nothing more is read from the file in this read.
    if (m_restart) return makeError(err::kFileInUseByAnother, m_path);
    KES_RETURN_IF_ERROR(takeLock());
    std::uint32_t counter = 0;
    if (!m_view || !viewedCounter(counter) || counter != m_counter) {
        (void)m_file.unlock(kLockOffset, 1);
        m_restart = true;
        return makeError(err::kFileInUseByAnother, m_path);
    }
    m_lockedForRead = true;
    m_counterWritten = false;
    return {};
}

Status PageFile::takeLock() {
    // Another writer holds the lock for tens of microseconds: asking again a while costs less
    // than sleeping in the kernel and being woken, and lets its unlock wake nobody.
    bool got = false;
    for (int i = 0; i < kLockSpins && !got; ++i) {
        Result<bool> now = m_file.tryLock(kLockOffset, 1, io::LockKind::Exclusive);
        if (!now) return now.status();
        got = *now;
        if (!got) std::this_thread::yield();
    }
    if (!got) {
        // A long holder (a rebuild, or a program that never lets go): sleeps from 4
        // microseconds doubling up to 200, until the wait is over.
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_lockWaitMs);
        auto pause = std::chrono::microseconds(4);
        while (!got) {
            if (Clock::now() >= deadline) return makeError(err::kFileInUseByAnother, m_path);
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(200));
            Result<bool> now = m_file.tryLock(kLockOffset, 1, io::LockKind::Exclusive);
            if (!now) return now.status();
            got = *now;
        }
    }
    return {};
}

Status PageFile::lock() {
    KES_RETURN_IF_ERROR(takeLock());
    // Every writer changes the file under this lock and bumps the counter before it lets go:
    // while the counter stands, the size read last still holds and needs no asking. When it
    // moved, the size is asked the first time something lies past the one we know.
    // One read brings the counter with the first pages: the file header and, in a compound
    // file, the root of the tag directory and the headers of the first tags (written after
    // it), which a reload after another writer's change reads first.
    std::array<std::uint8_t, kHeadPages * kPageSize> head;
    Result<std::size_t> read = m_file.readAt(0, head);
    if (!read || *read < header::kChangeCounter + 4) {
        (void)m_file.unlock(kLockOffset, 1);
        if (!read) return read.status();
        return corruptIndex(m_path, "unexpected end of file");
    }
    const std::uint32_t counter = readBe32(&head[header::kChangeCounter]);
    const bool moved = !m_counterKnown || counter != m_counter;
    m_sawChange = m_counterKnown && counter != m_counter;
    m_size = std::max<std::uint64_t>(m_size, *read);
    if (moved) {
        m_sizeKnown = false;
        forgetPages();
        for (std::uint32_t n = 0; n < kHeadPages && (n + 1) * kPageSize <= *read; ++n)
            std::memcpy(m_cache.insert(n), head.data() + n * kPageSize, kPageSize);
    }
    m_counter = counter;
    m_counterKnown = true;
    m_counterWritten = false;
    return {};
}

Status PageFile::unlock(bool changed) {
    // A change's writes go before the counter that tells others of them.
    (void)flushPending();
    if (changed && m_writable) {
        // Nobody else writes while we hold the lock: unless a write of ours covered it, the
        // counter is still the one lock() read.
        bool known = m_counterKnown && !m_counterWritten;
        if (!known) {
            auto counter = readCounter();
            if (counter.ok()) m_counter = *counter;
            known = counter.ok();
        }
        if (known) {
            m_counter += 1;
            std::uint8_t b[4];
            writeBe32(b, m_counter);
            Status s = write(header::kChangeCounter, b);
            (void)s;
        }
    }
    m_counterWritten = false;
    (void)m_file.unlock(kLockOffset, 1);
    return {};
}

}  // namespace engine::index
