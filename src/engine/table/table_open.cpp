// Opening, creating and closing tables; header facts and identity.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "engine/base/ascii.h"
#include "engine/io/fs.h"
#include "engine/table/pack_files.h"
#include "engine/table/table_impl.h"

namespace engine {
namespace {

// The memo extension of a table at PATH: a database container (.dbc) keeps its memos in .dct.
std::string memoExtension(std::string_view path, dbf::MemoKind kind) {
    if (kind == dbf::MemoKind::Fpt && upperAscii(io::extensionOf(path)) == ".DBC") return ".dct";
    return kind == dbf::MemoKind::Fpt ? ".fpt" : ".dbt";
}

// The memo file beside PATH for KIND, matched ignoring case ("" when there is none).
std::string findMemo(const std::string& path, dbf::MemoKind kind) {
    std::string ext = memoExtension(path, kind);
    std::string dir = io::directoryOf(path);
    std::string name = io::findFileNoCase(dir, io::stemOf(path) + ext);
    return name.empty() ? std::string() : io::joinPath(dir, name);
}

Status takeOpenLock(io::File& file, bool exclusive, const std::string& path) {
    Result<bool> got = tryOpenModeLock(file, exclusive);
    if (!got) return got.status();
    if (!*got) return makeError(err::kFileInUseByAnother, path);
    return {};
}

#ifdef _WIN32
// Takes the shared open-mode lock and answers whether no other handle had the table open
// then. A byte lock on Windows conflicts with the handle's own, so the question cannot be put
// once the handle holds its lock: an exclusive lock is taken first, the shared one laid over
// it (a handle's shared lock may overlap its own exclusive one) and the exclusive one let go,
// which leaves the shared one. That exclusive lock keeps out another shared open for a moment,
// so it is taken only where a change journal lies beside the table, and a shared open that
// finds one and is refused tries again for a little while (another's trial may be under way).
Result<bool> takeSharedLockAlone(io::File& file, const std::string& path) {
    if (!io::changeJournalsExist(path)) {
        KES_RETURN_IF_ERROR(takeOpenLock(file, false, path));
        return false;
    }
    Result<bool> alone = file.tryLock(kOpenModeLock, 1, io::LockKind::Exclusive);
    if (!alone) return alone.status();
    Status locked = takeOpenLock(file, false, path);
    if (*alone) (void)file.unlock(kOpenModeLock, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (!*alone && locked.number() == err::kFileInUseByAnother &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        locked = takeOpenLock(file, false, path);
    }
    if (!locked.ok()) return locked;
    return *alone;
}
#endif

// Takes the 1-byte lock of FILE at OFFSET, waiting a little for its holder to let go when
// WAIT; false when it stayed taken.
bool lockBriefly(io::File& file, std::uint64_t offset, bool wait) {
    constexpr auto kWait = std::chrono::milliseconds(250);
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (true) {
        Result<bool> got = file.tryLock(offset, 1, io::LockKind::Exclusive);
        if (!got) return false;
        if (*got) return true;
        if (!wait || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The temporary files an index build or rebuild of the structural index makes beside it
// (FILE.cdx.kes-tmp); left only by a build that was killed. Removed when the table is opened
// exclusively, so no build of another user can be under way.
void removeIndexTemporaries(const std::string& path) {
    for (const char* ext : {".cdx", ".CDX"}) {
        std::string tmp = io::withExtension(path, ext) + ".kes-tmp";
        if (io::fileExists(tmp)) (void)io::removeFile(tmp);
    }
}

}  // namespace

Result<bool> tryOpenModeLock(io::File& file, bool exclusive) {
    const io::LockKind kind = exclusive ? io::LockKind::Exclusive : io::LockKind::Shared;
    Result<bool> byte = file.tryLock(kOpenModeLock, 1, kind);
    if (!byte || !*byte) return byte;
    Result<bool> whole = file.tryWholeFileLock(kind);
    if (!whole || !*whole) {
        (void)file.unlock(kOpenModeLock, 1);
        return whole;
    }
    return true;
}

void releaseOpenModeLock(io::File& file) {
    (void)file.unlock(kOpenModeLock, 1);
    file.wholeFileUnlock();
}

Result<bool> tableInUseElsewhere(std::string_view pathIn) {
    std::string path = io::absolutePath(pathIn);
    if (!io::fileExists(path)) {
        std::string found = io::resolveNoCase(path);
        if (found.empty()) return makeError(err::kFileNotFound, pathIn);
        path = found;
    }
    Result<io::File> file = io::File::open(path, io::Access::Read);
    // Windows: an exclusive user opened the file with share mode none.
    if (!file && file.error().number == err::kFileInUseByAnother) return true;
    if (!file) return file.status();
    // A shared user holds a read lock, an exclusive one a write lock: both conflict with a
    // write lock.
    Result<bool> byte = file->lockedElsewhere(kOpenModeLock, 1, io::LockKind::Exclusive);
    if (!byte || *byte) return byte;
    // Programs that take their open mode with flock() alone: a trial lock, given back at once.
    Result<bool> whole = file->tryWholeFileLock(io::LockKind::Exclusive);
    if (!whole) return whole;
    if (*whole) file->wholeFileUnlock();
    return !*whole;
}

namespace {
std::atomic<std::uint64_t> g_tableSerial{0};
}

Table::Table() : m_impl(std::make_unique<Impl>()), m_serial(++g_tableSerial) {}

Table::~Table() { (void)close(); }

Result<std::unique_ptr<Table>> Table::open(std::string_view pathIn, OpenMode mode) {
    std::string path = io::absolutePath(pathIn);
    if (!io::fileExists(path)) {
        std::string found = io::resolveNoCase(path);
        if (found.empty()) return makeError(err::kFileNotFound, pathIn);
        path = found;
    }
    Result<io::File> file = makeError(err::kFileNotFound, pathIn);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool deny = mode.exclusive && !mode.again;
        // The handle of a first attempt goes before the next one opens: on Windows its share
        // mode would shut the new one out.
        if (file) file->close();
        file = io::File::open(path, mode.readOnly ? io::Access::Read : io::Access::ReadWrite, deny);
        if (!file && !mode.readOnly && file.error().number == err::kAccessDenied) {
            // A file we may only read opens read-only, as the platform does for read-only media.
            mode.readOnly = true;
            file = io::File::open(path, io::Access::Read, deny);
        }
        if (!file) return file.status();
        // Whether no other handle has the table open (a dead writer's change may be taken
        // back); Windows must ask before the handle takes its own lock.
        std::optional<bool> alone;
        if (!mode.again) {
#ifdef _WIN32
            Status locked;
            if (mode.exclusive) {
                locked = takeOpenLock(*file, true, path);
                if (locked.ok()) alone = true;
            } else {
                Result<bool> taken = takeSharedLockAlone(*file, path);
                if (taken) alone = *taken;
                locked = taken.status();
            }
#else
            Status locked = takeOpenLock(*file, mode.exclusive, path);
#endif
            // Read-only media without lock support (some CD and network file systems) still
            // open for reading; nothing is written there to protect.
            if (!locked.ok() && !(mode.readOnly && locked.number() != err::kFileInUseByAnother))
                return locked;
        }
        // Holding the lock means no other process is rewriting the table right now.
        bool changed = false;
        Status recovered = recoverRewrite(path, changed);
        // A reader without rights to the directory reads what is there.
        if (!recovered.ok() && !mode.readOnly) return recovered;
        if (changed) continue;
        // A change its writer left half-made is taken back while nobody else has the table.
        if (!mode.again) {
#ifdef _WIN32
            // An exclusive handle shuts out every other, so the table's bytes go back through
            // it; one that only reads cannot put them back.
            io::File* table = mode.exclusive ? &*file : nullptr;
            if (mode.exclusive && mode.readOnly) alone.reset();
#else
            io::File* table = nullptr;
            Result<bool> others = file->lockedElsewhere(kOpenModeLock, 1, io::LockKind::Exclusive);
            if (others) alone = !*others;
#endif
            if (alone.value_or(false)) {
                recovered = io::recoverChanges(path, changed, table);
                if (!recovered.ok() && !mode.readOnly) return recovered;
            }
        }
        if (!changed) break;
    }
    if (mode.exclusive && !mode.readOnly && !mode.again) removeIndexTemporaries(path);
    return fromLockedFile(std::move(path), std::move(*file), mode);
}

Result<std::unique_ptr<Table>> Table::fromLockedFile(std::string path, io::File&& lockedFile,
                                                     OpenMode mode) {
    io::File* file = &lockedFile;
    std::uint8_t first[32] = {};
    Result<std::size_t> got = file->readAt(0, first);
    if (!got) return got.status();
    std::size_t headerLen = *got >= 10 ? static_cast<std::size_t>(first[8] | (first[9] << 8)) : 0;
    // Shared use: the count is validated under the header lock, so no appender that takes it
    // is between its record and its count.
    std::uint64_t headerLock = 0;
    if (!mode.exclusive && *got >= 29) {
        headerLock = (first[28] & dbf::kFlagStructuralIndex) ? kSchemeBBase : kSchemeABase;
        if (!lockBriefly(*file, headerLock, !mode.again)) headerLock = 0;
    }
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(headerLen, 521));
    got = file->readAt(0, bytes);
    // The size after the header: an appender writes its record and end marker before the
    // count, so the file is never shorter than the count read before it.
    Result<std::uint64_t> size = got ? file->size() : Result<std::uint64_t>(got.status());
    if (headerLock != 0) (void)file->unlock(headerLock, 1);
    if (!got) return got.status();
    if (!size) return size.status();
    bytes.resize(*got);
    // Engines that append without the header lock may be mid-append: a shared open lets the
    // count run one record ahead of the file and uses what the file holds.
    bool slack = !mode.exclusive && !mode.exactCount;
    Result<dbf::Header> header = dbf::parseHeader(bytes, *size, path, slack ? 1 : 0);
    if (!header) return header.status();
    if (!mode.exclusive)
        header->recordCount = std::min(header->recordCount, dbf::recordsInFile(*header, *size));

    std::unique_ptr<Table> t(new Table());
    Impl& d = *t->m_impl;
    d.path = path;
    d.file = std::move(*file);
    d.header = std::move(*header);
    if (d.header.foreignLayout) mode.readOnly = true;
    d.mode = mode;
    d.writeThrough = !mode.exclusive;
    d.layout.nullFlags = d.header.hasNullFlags ? &d.header.nullFlags : nullptr;
    d.layout.newer = dbf::isNewerVersion(d.header.version);
    d.diskCount = d.header.recordCount;
    d.count = d.diskCount;
    d.record.assign(d.header.recordLength, ' ');

    dbf::MemoKind kind = dbf::memoKindOf(d.header);
    bool memoField = std::any_of(d.header.fields.begin(), d.header.fields.end(),
                                 [](const Field& f) { return f.isMemo(); });
    if (kind != dbf::MemoKind::None && memoField) {
        d.memoPath = findMemo(path, kind);
        if (d.memoPath.empty() && d.header.version == 0x03) {
            // Plain tables with memo fields come from writers of either memo format.
            kind = dbf::MemoKind::Dbt3;
            d.memoPath = findMemo(path, kind);
            if (d.memoPath.empty()) kind = dbf::MemoKind::Fpt;
        }
        if (d.memoPath.empty())
            return makeErrorDetail(err::kMemoFileInvalid,
                                   io::withExtension(path, memoExtension(path, kind)),
                                   "memo file missing");
        Result<std::unique_ptr<memo::MemoFile>> m =
            memo::MemoFile::open(d.memoPath, kind, !mode.readOnly);
        if (!m) return m.status();
        d.memo = std::move(*m);
    }
    return t;
}

Result<std::unique_ptr<Table>> Table::create(std::string_view pathIn,
                                             std::span<const FieldSpec> fields,
                                             const CreateOptions& options) {
    std::string path = io::absolutePath(pathIn);
    if (io::extensionOf(path).empty()) path += ".dbf";
    if (!options.overwrite && io::fileExists(path))
        return makeErrorDetail(err::kAccessDenied, path, "file exists");
    Result<dbf::Header> header = dbf::layoutHeader(fields, options);
    if (!header) return header.status();
    dbf::MemoKind kind = dbf::memoKindOf(*header);
    {
        // An existing table is replaced only when nobody has it open. A new file is created only
        // if no other process created it meanwhile (that table is not truncated under it).
        // Without overwrite the file is only ever made new: a table that appeared since the
        // check above belongs to another process and is not truncated.
        bool fresh = !options.overwrite || !io::fileExists(path);
        Result<io::File> file =
            io::File::open(path, fresh ? io::Access::CreateNew : io::Access::ReadWrite);
        if (!file && fresh && io::fileExists(path)) {
            if (!options.overwrite) return makeErrorDetail(err::kAccessDenied, path, "file exists");
            fresh = false;
            file = io::File::open(path, io::Access::ReadWrite);
        }
        if (!file) return file.status();
        if (fresh) {
            // Whoever holds the new, still empty file is a reader about to give up on it.
            // Windows does not take a range twice on one handle: let it go for the lock below.
            if (lockBriefly(*file, kOpenModeLock, true)) (void)file->unlock(kOpenModeLock, 1);
        }
        KES_RETURN_IF_ERROR(takeOpenLock(*file, true, path));
        if (!fresh) KES_RETURN_IF_ERROR(file->truncate(0));
        std::vector<std::uint8_t> bytes = dbf::serializeHeader(*header);
        bytes.push_back(dbf::kEofMarker);
        KES_RETURN_IF_ERROR(file->writeAt(0, bytes));
        KES_RETURN_IF_ERROR(file->sync());
        if (kind != dbf::MemoKind::None) {
            std::string memoPath = io::withExtension(path, memoExtension(path, kind));
            Result<std::unique_ptr<memo::MemoFile>> m =
                memo::MemoFile::create(memoPath, kind, options.memoBlockSize);
            if (!m) return m.status();
            KES_RETURN_IF_ERROR((*m)->sync());
        }
        // The file stays open and locked into the new handle: closing and opening it again
        // would let another process in between, and the create would then fail with 108
        // although the table was made.
        Result<std::unique_ptr<Table>> t =
            fromLockedFile(path, std::move(*file), OpenMode{true, false});
        if (t) (*t)->m_impl->deleteOnClose = options.deleteOnClose;
        return t;
    }
}

Status Table::close() {
    Impl& d = *m_impl;
    if (d.closed) return {};
    Status st;
    // Closing writes what is still buffered, row or table buffering alike; a conflict is
    // reported and the rows that did not make it are lost.
    if (d.buffering != Buffering::None && hasPendingChanges()) st = commitBuffer(true, false);
    if (st.ok()) st = flush();
    (void)unlockAll();
    d.closed = true;
    d.file.close();
    d.memo.reset();
    d.changes.reset();
    if (d.deleteOnClose) {
        (void)io::removeFile(d.path);
        if (!d.memoPath.empty()) (void)io::removeFile(d.memoPath);
    }
    return st;
}

const std::string& Table::path() const { return m_impl->path; }
std::string Table::dbfName() const { return upperAscii(m_impl->path); }
std::string Table::memoPath() const { return m_impl->memoPath; }
std::string Table::baseName() const { return upperAscii(io::stemOf(m_impl->path)); }
bool Table::exclusive() const { return m_impl->mode.exclusive; }
bool Table::readOnly() const { return m_impl->mode.readOnly; }
std::uint8_t Table::version() const { return m_impl->header.version; }
TableVariant Table::variant() const { return dbf::variantOf(m_impl->header.version); }
std::uint8_t Table::codepageMark() const { return m_impl->header.codepageMark; }
int Table::codepage() const { return codepageOfMark(m_impl->header.codepageMark); }
int Table::textCodepage() const { return text::codepageOfTable(m_impl->header.codepageMark); }
std::uint16_t Table::headerLength() const { return m_impl->header.headerLength; }
std::uint16_t Table::recordLength() const { return m_impl->header.recordLength; }
std::uint32_t Table::recordCount() const { return m_impl->count; }
std::uint8_t Table::tableFlags() const { return m_impl->header.flags; }
bool Table::hasMemo() const { return m_impl->memo != nullptr; }
std::uint16_t Table::memoBlockSize() const { return m_impl->memo ? m_impl->memo->blockSize() : 0; }
void Table::setWorkArea(int area) { m_impl->workArea = area; }

CivilDate Table::lastUpdate() const {
    const dbf::Header& h = m_impl->header;
    int y = h.year;
    int year = y >= 100 ? 1900 + y : (y < 80 ? 2000 + y : 1900 + y);
    return CivilDate{year, h.month, h.day};
}

bool Table::structuralIndexFlag() const {
    return (m_impl->header.flags & dbf::kFlagStructuralIndex) != 0;
}

Status Table::setStructuralIndexFlag(bool on) {
    Impl& d = *m_impl;
    KES_RETURN_IF_ERROR(d.checkWritable());
    std::uint8_t flags = on ? (d.header.flags | dbf::kFlagStructuralIndex)
                            : (d.header.flags & ~dbf::kFlagStructuralIndex);
    if (flags == d.header.flags) return {};
    if (d.shared() && (!d.recordLocks.empty() || d.fileLocked))
        return d.errorDetail(err::kMustBeExclusive, "locks held while the lock scheme changes");
    KES_RETURN_IF_ERROR(d.file.writeByte(28, flags));
    d.header.flags = flags;
    return {};
}

Status Table::refresh() {
    Impl& d = *m_impl;
    // Exclusive handles re-read too when another handle of this process has the file (AGAIN).
    if (!d.writeThrough || d.closed) return {};
    return d.readDiskHeader();
}

const std::vector<Field>& Table::fields() const { return m_impl->header.fields; }
void Table::nullBitAt(int index, std::uint32_t& offset, std::uint8_t& mask) const {
    const Field& f = m_impl->header.fields[static_cast<std::size_t>(index)];
    offset = 0;
    mask = 0;
    if (f.nullBit < 0 || !m_impl->layout.nullFlags) return;
    offset = m_impl->layout.nullFlags->offset + static_cast<std::uint32_t>(f.nullBit / 8);
    mask = static_cast<std::uint8_t>(1u << (f.nullBit % 8));
}

int Table::fieldCount() const { return static_cast<int>(m_impl->header.fields.size()); }

int Table::fieldIndex(std::string_view name) const {
    const std::vector<Field>& fs = m_impl->header.fields;
    for (std::size_t i = 0; i < fs.size(); ++i) {
        const std::string& n = fs[i].name;
        if (n.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < n.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(n[k])) ==
                   std::toupper(static_cast<unsigned char>(name[k]));
        if (same) return static_cast<int>(i);
    }
    return -1;
}

Result<int> Table::requireField(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0) return m_impl->error(err::kFieldNotFound, upperAscii(name));
    return i;
}

const io::File& Table::file() const { return m_impl->file; }

void Table::addMaintainer(IndexMaintainer* maintainer) {
    m_impl->maintainers.push_back(maintainer);
}

void Table::removeMaintainer(IndexMaintainer* maintainer) {
    auto& v = m_impl->maintainers;
    v.erase(std::remove(v.begin(), v.end(), maintainer), v.end());
}

}  // namespace engine
