// The portable half of io::File: the handle over its backend, the current file layer, and the
// undo of a change that failed half-way.
#include "engine/io/file.h"

#include <algorithm>
#include <atomic>

#include "engine/io/change_journal.h"

namespace engine::io {
namespace {

// One per thread, so a failure on another thread cannot replace the number before the caller asks
// for it.
thread_local int tLastOsError = 0;
std::atomic<FileLayer*> gLayer{nullptr};

}  // namespace

void setLastOsError(int osError) { tLastOsError = osError; }
int File::lastOsError() { return tLastOsError; }

FileLayer& currentFileLayer() {
    // The acquire pairs with the release in setFileLayer: a thread that sees the new pointer also
    // sees the finished layer behind it.
    FileLayer* layer = gLayer.load(std::memory_order_acquire);
    return layer ? *layer : osFileLayer();
}

void setFileLayer(FileLayer* layer) { gLayer.store(layer, std::memory_order_release); }

File::~File() { close(); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // Lets go of the file held so far before taking over the other. An undo open on it is
        // dropped, not rolled back, so its changes stay.
        close();
        m_backend = std::move(other.m_backend);
        m_writable = other.m_writable;
        m_path = std::move(other.m_path);
        m_undo = std::move(other.m_undo);
        // Moving empties the vectors but merely copies the flags and the size, so without this the
        // source would still claim an open undo.
        other.m_undo = Undo{};
    }
    return *this;
}

Result<File> File::open(std::string_view path, Access access, bool denyOthers) {
    // Refused here, before any layer is asked.
    if (path.empty()) return makeError(err::kInvalidPath);
    std::string p(path);
    Result<std::unique_ptr<FileBackend>> backend = currentFileLayer().open(p, access, denyOthers);
    if (!backend) return backend.status();
    File f;
    f.m_backend = std::move(*backend);
    f.m_writable = access != Access::Read;
    f.m_path = std::move(p);
    // A success clears the number, so lastOsError() does not answer an older failure of this
    // thread.
    tLastOsError = 0;
    return f;
}

void File::close() {
    // Closing keeps the changes made so far; a caller that wants them undone must call
    // rollbackUndo() first, while the backend is still there. The path stays set, so closedError()
    // can name the file.
    endUndo();
    m_backend.reset();
}

FileIdentity File::identity() const { return m_backend ? m_backend->identity() : FileIdentity{}; }

const volatile std::uint8_t* File::viewHead(std::size_t length) {
    return m_backend ? m_backend->viewHead(length) : nullptr;
}

const std::uint8_t* File::viewFile(std::uint64_t length) {
    return m_backend ? m_backend->viewFile(length) : nullptr;
}

void File::dropFileView() {
    if (m_backend) m_backend->dropFileView();
}

Result<std::size_t> File::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (!m_backend) return closedError();
    return m_backend->readAt(offset, out);
}

Status File::readExact(std::uint64_t offset, std::span<std::uint8_t> out) const {
    Result<std::size_t> n = readAt(offset, out);
    if (!n) return n.status();
    // The backend reports the end of the file as a smaller count, not as an error. Here the caller
    // needs all the bytes, so a file that ends too early counts as a corrupted table.
    if (*n != out.size()) {
        return makeErrorDetail(
            err::kTableCorrupted, m_path,
            "short read of " + std::to_string(out.size()) + " bytes at " + std::to_string(offset));
    }
    return {};
}

// Saves what the file holds in the range about to change. It must run before the change, and the
// callers give up the change if it fails, so nothing is overwritten without a saved image.
Status File::keepForUndo(std::uint64_t offset, std::uint64_t length) {
    // The size is asked once per undo, before the first change that could alter it. Later calls
    // must not refresh it, as the file may have grown since.
    if (!m_undo.sized) {
        Result<std::uint64_t> now = m_backend->size();
        if (!now) return now.status();
        m_undo.size = *now;
        m_undo.sized = true;
    }
    if (offset >= m_undo.size) return {};
    // With a file of 1000 bytes, a write of 100 at 950 saves the 50 bytes from 950 to 999; the
    // other 50 are new and go with the truncate of a rollback.
    std::uint64_t end = std::min(offset + length, m_undo.size);
    const std::size_t at = m_undo.bytes.size();
    const auto kept = static_cast<std::size_t>(end - offset);
    m_undo.bytes.resize(at + kept);
    Result<std::size_t> got =
        m_backend->readAt(offset, std::span<std::uint8_t>(m_undo.bytes.data() + at, kept));
    if (!got) {
        // Takes the reserved room back, so bytes holds only data that a piece refers to.
        m_undo.bytes.resize(at);
        return got.status();
    }
    m_undo.bytes.resize(at + *got);  // the file may be shorter already (a truncate under way)
    if (*got > 0) m_undo.pieces.push_back({offset, at, *got});
    return {};
}

Status File::journal(std::uint64_t offset, std::size_t piecesBefore,
                     std::span<const std::uint8_t> data, bool defer) {
    ChangeJournal* j = currentJournal();
    if (j == nullptr || !j->inChange()) return {};
    std::span<const std::uint8_t> old;
    if (m_undo.pieces.size() > piecesBefore) {
        const Undo::Piece& p = m_undo.pieces.back();
        old = {m_undo.bytes.data() + p.at, p.length};
    }
    // Past the old end nothing is put back (the cut to the old size takes it), so once the
    // journal has that size a write there needs no record.
    if (old.empty() && m_undo.sizeJournaled && offset >= m_undo.size) return {};
    if (m_undo.sized) m_undo.sizeJournaled = true;
    return j->keep(*this, m_undo.sized ? m_undo.size : ~std::uint64_t{0}, offset, old, data, defer);
}

Status File::writeAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
    if (!m_writable || !m_backend) return makeError(err::kReadOnly, m_path);
    if (m_undo.open) {
        // The undo keeps the replaced bytes, then the change's journal has them on disk
        // before they are overwritten.
        const std::size_t pieces = m_undo.pieces.size();
        KES_RETURN_IF_ERROR(keepForUndo(offset, data.size()));
        KES_RETURN_IF_ERROR(journal(offset, pieces, data));
    }
    return m_backend->writeAt(offset, data);
}

Status File::writeAt(std::uint64_t offset, std::span<const std::uint8_t> data,
                     std::span<const std::uint8_t> replaced) {
    if (!m_writable || !m_backend) return makeError(err::kReadOnly, m_path);
    KES_RETURN_IF_ERROR(keepBefore(offset, data, replaced, false));
    return m_backend->writeAt(offset, data);
}

Status File::writeMany(std::span<const Write> writes) {
    if (!m_writable || !m_backend) return makeError(err::kReadOnly, m_path);
    if (m_undo.open) {
        for (const Write& w : writes)
            KES_RETURN_IF_ERROR(keepBefore(w.offset, w.data, w.replaced, true));
        ChangeJournal* j = currentJournal();
        if (j != nullptr && j->inChange()) KES_RETURN_IF_ERROR(j->flush());
    }
    for (const Write& w : writes) KES_RETURN_IF_ERROR(m_backend->writeAt(w.offset, w.data));
    return {};
}

Status File::keepBefore(std::uint64_t offset, std::span<const std::uint8_t> data,
                        std::span<const std::uint8_t> replaced, bool defer) {
    const std::size_t pieces = m_undo.pieces.size();
    if (m_undo.open && replaced.size() == data.size()) {
        // Inside the file: what lies past the size the undo knows (or learns at the first
        // write that grows the file) is taken back by the truncate anyway.
        if (!m_undo.sized || offset < m_undo.size) {
            std::size_t kept = replaced.size();
            if (m_undo.sized)
                kept =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kept, m_undo.size - offset));
            const std::size_t at = m_undo.bytes.size();
            m_undo.bytes.insert(m_undo.bytes.end(), replaced.begin(), replaced.begin() + kept);
            if (kept > 0) m_undo.pieces.push_back({offset, at, kept});
        }
    } else if (m_undo.open) {
        KES_RETURN_IF_ERROR(keepForUndo(offset, data.size()));
    }
    if (m_undo.open) return journal(offset, pieces, data, defer);
    return {};
}

Result<std::uint64_t> File::size() const {
    if (!m_backend) return closedError();
    return m_backend->size();
}

Status File::truncate(std::uint64_t size) {
    if (!m_writable || !m_backend) return makeError(err::kReadOnly, m_path);
    if (m_undo.open) {
        Result<std::uint64_t> now = m_backend->size();
        if (!now) return now.status();
        const std::size_t pieces = m_undo.pieces.size();
        if (*now > size) {
            KES_RETURN_IF_ERROR(keepForUndo(size, *now - size));
        } else if (!m_undo.sized) {
            m_undo.size = *now;
            m_undo.sized = true;
        }
        KES_RETURN_IF_ERROR(journal(size, pieces, {}));
    }
    return m_backend->truncate(size);
}

Status File::sync() {
    // A closed or read-only handle has nothing of its own to flush, so this is a success, unlike a
    // read on a closed file.
    if (!m_backend || !m_writable) return {};
    return m_backend->sync();
}

Result<std::uint8_t> File::readByte(std::uint64_t offset) const {
    std::uint8_t b = 0;
    // An offset at or past the end fails as a short read, so a zero byte returned really is in the
    // file.
    KES_RETURN_IF_ERROR(readExact(offset, std::span<std::uint8_t>(&b, 1)));
    return b;
}

Status File::writeByte(std::uint64_t offset, std::uint8_t value) {
    // Goes through writeAt, so an open undo covers the byte as well.
    return writeAt(offset, std::span<const std::uint8_t>(&value, 1));
}

Status File::closedError() const {
    return makeErrorDetail(err::kAccessDenied, m_path, "file is closed");
}

Result<bool> File::tryLock(std::uint64_t offset, std::uint64_t length, LockKind kind) {
    if (!m_backend) return closedError();
    // Write locks need a handle open for writing: a read-only handle takes a read lock where
    // an exclusive one was asked.
    if (!m_writable) kind = LockKind::Shared;
    return m_backend->tryLock(offset, length, kind);
}

Status File::lockWait(std::uint64_t offset, std::uint64_t length, LockKind kind) {
    if (!m_backend) return closedError();
    // Lowered as in tryLock, so a read-only handle waits only for writers, not for other readers.
    if (!m_writable) kind = LockKind::Shared;
    return m_backend->lockWait(offset, length, kind);
}

Status File::unlock(std::uint64_t offset, std::uint64_t length) {
    if (!m_backend) return closedError();
    return m_backend->unlock(offset, length);
}

Result<bool> File::lockedElsewhere(std::uint64_t offset, std::uint64_t length,
                                   LockKind kind) const {
    if (!m_backend) return closedError();
    return m_backend->lockedElsewhere(offset, length, kind);
}

Result<bool> File::tryWholeFileLock(LockKind kind) {
    if (!m_backend) return closedError();
    // KIND is passed on as asked, even for a read-only handle, unlike in the byte-range locks.
    return m_backend->tryWholeFileLock(kind);
}

void File::wholeFileUnlock() {
    if (m_backend) m_backend->wholeFileUnlock();
}

void File::beginUndo() {
    if (m_undo.open) return;
    m_undo.open = true;
    m_undo.sized = false;
    m_undo.sizeJournaled = false;
    m_undo.pieces.clear();
    m_undo.bytes.clear();
}

void File::endUndo() {
    m_undo.open = false;
    m_undo.sized = false;
    m_undo.pieces.clear();
    m_undo.bytes.clear();
}

Status File::rollbackUndo() {
    if (!m_undo.open) return {};
    m_undo.open = false;
    Status first;
    // Newest first, so the oldest image of a range is what stays.
    for (auto it = m_undo.pieces.rbegin(); it != m_undo.pieces.rend(); ++it) {
        Status st = m_backend->writeAt(
            it->offset, std::span<const std::uint8_t>(m_undo.bytes.data() + it->at, it->length));
        if (first.ok() && !st.ok()) first = st;
    }
    // Unsized: every write lay inside the file, none grew it. The file is shortened only once
    // every byte before the cut (a header among them) is back: a longer file under the old
    // header still opens, a shorter one under the new header would not.
    if (m_undo.sized && first.ok()) {
        Result<std::uint64_t> now = m_backend->size();
        if (!now) {
            if (first.ok()) first = now.status();
        } else if (*now != m_undo.size) {
            Status st = m_backend->truncate(m_undo.size);
            if (first.ok() && !st.ok()) first = st;
        }
    }
    endUndo();
    return first;
}

}  // namespace engine::io
