// An index file as 512-byte pages: bounded reads (every offset from the file is checked), a
// small page cache that is dropped when another process changes the file, writes, appends and
// the index lock that shared writers take.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/index/page_cache.h"
#include "engine/io/file.h"

namespace engine::index {

class PageFile {
public:
    enum class Mode { Read, ReadWrite, Create };

    static Result<std::unique_ptr<PageFile>> open(const std::string& path, Mode mode);
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    const std::string& path() const { return m_path; }
    // Asks the system only after another process changed the file.
    std::uint64_t size() {
        if (!m_sizeKnown) refreshSize();
        return m_size;
    }
    bool writable() const { return m_writable; }

    // The page at OFFSET (a multiple of 512 inside the file), valid until the next call.
    Result<const std::uint8_t*> page(std::uint32_t offset);
    // LEN bytes at OFFSET inside the file.
    Status read(std::uint64_t offset, std::span<std::uint8_t> out);
    // Inside a journaled change (an undo open and the thread's change journal under way) a
    // write goes to the cache at once and to the file at flushPending(), or before anything
    // is read from the file: the change's writes are journaled in one write, and a page written
    // twice goes to the file once.
    Status write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // The writes that wait, in one journaled batch; an error is the failed write's.
    Status flushPending();
    // A new zeroed page (or COUNT pages) at the end of the file; answers its offset.
    Result<std::uint32_t> append(std::uint32_t count = 1);
    // Reserves COUNT pages at the end without writing them (a bulk build writes them itself).
    Result<std::uint32_t> reserve(std::uint32_t count);
    Status truncate(std::uint64_t size);
    Status flush();

    // The index lock (one byte at 0x7FFFFFFE). Taking it drops the cache when the change counter
    // at offset 8 moved; releasing it after a change bumps the counter. Another holder is waited
    // for at most the lock wait (milliseconds, as the table's automatic locks wait), then the
    // lock fails with 108 "File is in use by another user.".
    Status lock();
    void setLockWait(int milliseconds) { m_lockWaitMs = milliseconds < 0 ? 0 : milliseconds; }
    Status unlock(bool changed);
    // A read in shared use that takes the lock only when it must (the protocol is described in
    // page_file.cpp). beginRead() answers whether the cache may be used as it stands: the
    // change counter is the one cached pages were read under and no other handle of this
    // process wrote the file. Until endRead(), a page the cache lacks takes the lock; when the
    // counter moved meanwhile, the read fails and restartNeeded() says so, and the caller does
    // it again under lock().
    bool beginRead();
    // CHANGED: a write inside the read (which took the lock for it) changed the file.
    void endRead(bool changed);
    bool restartNeeded() const { return m_restart; }
    // A change inside a read begun by beginRead() needs the lock: takes it (a restart when the
    // counter moved).
    Status holdForChange() {
        if (m_optimistic && !m_lockedForRead) return lockForMiss();
        return {};
    }
    // Whether the last lock() found the file changed by someone else.
    bool changedSinceLastLock() const { return m_sawChange; }
    // Whether another handle of this process wrote the same file since this one last looked
    // (two work areas with one table); clears the mark and the cache when it did.
    bool takeChangeByOtherHandle();
    void dropCache() { forgetPages(); }
    // Moves with every write of this handle and whenever the cache is dropped (another process
    // or handle changed the file, a change was taken back): a copy of a page taken while it
    // stands still holds what the file holds.
    std::uint64_t version() const { return m_version; }
    // Lets go of the file (Windows renames nothing over an open file); later reads and writes
    // fail until the file is opened again.
    void close() {
        (void)flushPending();
        forgetPages();
        m_view = nullptr;
        m_viewAsked = true;
        m_file.close();
    }

    // Undo of one change of the index (see io::File): rollbackUndo() puts the file back as it
    // was at beginUndo() and drops the cache; endUndo() keeps what was written.
    void beginUndo();
    Status rollbackUndo();
    void endUndo() {
        (void)flushPending();
        m_file.endUndo();
    }
    // Sticky: after a change that could not be taken back, every write answers this error.
    const Status& broken() const { return m_broken; }
    // After a change was taken back but what this handle knows of the file could not be read
    // again: no write may go on from what it knew.
    void markBroken(const Status& why) {
        if (m_broken.ok()) m_broken = why;
    }

private:
    PageFile() = default;
    void forgetPages() {
        m_cache.clear();
        ++m_version;
    }
    Status checkOffset(std::uint64_t offset, std::uint64_t len);
    // LEN bytes at OFFSET from the file itself, past the cache.
    Status readFile(std::uint64_t offset, std::span<std::uint8_t> out);
    void refreshSize();
    Result<std::uint32_t> readCounter();
    // The change counter as the file holds it now, from the view of the file's head; false,
    // and no view from then on, when the file no longer reaches it.
    bool viewedCounter(std::uint32_t& counter);
    // Counts a write of this handle.
    void noteOwnWrite();
    // Whether another handle of this process wrote the file since this one last looked.
    bool writtenByOtherHandle();
    // Takes the index lock (waiting as lock() does) without looking at the file.
    Status takeLock();
    // A page is missing during a read begun by beginRead(): takes the lock, or asks for a
    // restart when the counter moved.
    Status lockForMiss();

    bool deferring() const;
    Status failedWrite(const Status& st);

    io::File m_file;
    std::string m_path;
    // Writes not yet in the file, ranges that do not overlap, their bytes (and what they
    // replace, when the cache knew it) in m_pendingBytes; both keep their room.
    struct Pending {
        std::uint64_t offset = 0;
        std::size_t at = 0;
        std::size_t length = 0;
        std::size_t replacedAt = kUnknown;
    };
    static constexpr std::size_t kUnknown = ~std::size_t{0};
    std::vector<Pending> m_pending;
    std::vector<std::uint8_t> m_pendingBytes;
    std::vector<io::File::Write> m_batch;
    Status m_flushFailed;  // a flush of the change under way failed
    std::uint64_t m_undoSize = 0;
    Status m_broken;
    // The size as far as this handle knows it: exact, or after another process's change a
    // lower bound (files only grow in shared use) until someone asks past it.
    std::uint64_t m_size = 0;
    bool m_sizeKnown = true;
    bool m_undoSizeKnown = true;
    bool m_writable = false;
    std::uint32_t m_counter = 0;
    bool m_counterKnown = false;
    bool m_counterWritten = false;  // a write since lock() covered the counter
    bool m_sawChange = false;
    // The head of the file as the system holds it (nullptr: none, every shared read locks).
    const volatile std::uint8_t* m_view = nullptr;
    bool m_viewAsked = false;
    bool m_optimistic = false;     // between beginRead() and endRead(), without the lock
    bool m_lockedForRead = false;  // a miss took the lock for the rest of the read
    bool m_restart = false;
    int m_lockWaitMs = 10000;
    // 32 MiB, more for a bigger file: up to the file's own size, at most 128 MiB (the pages of
    // a tag over ten million records stay in memory for seeks). Frames are taken as pages are
    // read, so a small file costs only what it holds.
    static constexpr std::size_t kCachePages = 65536;
    static constexpr std::size_t kMaxCachePages = 262144;
    // A page not cached is read with the rest of its aligned 4 KiB block while the cache has
    // room for them.
    static constexpr std::uint32_t kReadAheadPages = 8;
    PageCache m_cache{kCachePages};
    // Writes to this file by any handle of the process, and how many this handle has seen.
    std::shared_ptr<std::atomic<std::uint64_t>> m_writes;
    std::uint64_t m_writesSeen = 0;
    std::uint64_t m_processSeen = 0;  // the count of writes of the process, as last looked at
    std::uint64_t m_version = 0;
};

}  // namespace engine::index
