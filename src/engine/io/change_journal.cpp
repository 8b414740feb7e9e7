// The change journal of a table's writer and its recovery; the format and the order of writes
// are described in change_journal.h.
#include "engine/io/change_journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "engine/base/ascii.h"
#include "engine/io/fs.h"

namespace engine::io {
namespace {

constexpr int kSlots = 16;
constexpr std::uint64_t kOwnerLock = 0x7FFFFFFF;
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
constexpr std::uint64_t kTransactionBit = std::uint64_t{1} << 63;

thread_local ChangeJournal* tCurrent = nullptr;

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Whether A and B name the same file (Windows: whatever the case of their letters and the
// separators a path was joined with).
bool samePath(std::string_view a, std::string_view b) {
#ifdef _WIN32
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]) && !(isSeparator(a[i]) && isSeparator(b[i])))
            return false;
    return true;
#else
    return a == b;
#endif
}

std::string slotPath(std::string_view table, int slot) {
    return std::string(table) + "." + std::to_string(slot) + ".kcj";
}

constexpr std::uint64_t kPrime = 1099511628211ull;

std::uint64_t step(std::uint64_t h, std::uint64_t w) {
    h = (h ^ w) * kPrime;
    return h ^ (h >> 29);
}

std::uint64_t word(const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    return w;
}

// A hash of BYTES taken eight at a time, one chain of steps (journals written before the wide
// hash below; recovery still reads them).
std::uint64_t narrowHash(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 1469598103934665603ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) h = step(h, word(bytes.data() + i));
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * kPrime;
    return h;
}

// The same steps in four chains, each taking every fourth word of each 32 bytes, folded into one
// at the end: the multiplications of the chains do not wait on one another, so a 64 KB run costs
// a quarter of one chain's time. Each step is one-to-one in its chain's state for a given word,
// and the fold one-to-one in each chain, so bytes that differ in one word never hash alike.
std::uint64_t wideHash(std::span<const std::uint8_t> bytes) {
    const std::uint64_t basis = 1469598103934665603ull ^ bytes.size();
    std::uint64_t a = basis;
    std::uint64_t b = basis ^ 0x9E3779B97F4A7C15ull;
    std::uint64_t c = basis ^ 0xC2B2AE3D27D4EB4Full;
    std::uint64_t d = basis ^ 0x165667B19E3779F9ull;
    const std::uint8_t* p = bytes.data();
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        a = step(a, word(p + i));
        b = step(b, word(p + i + 8));
        c = step(c, word(p + i + 16));
        d = step(d, word(p + i + 24));
    }
    std::uint64_t h = step(step(step(a, b), c), d);
    for (; i + 8 <= bytes.size(); i += 8) h = step(h, word(p + i));
    for (; i < bytes.size(); ++i) h = (h ^ p[i]) * kPrime;
    return h;
}

std::uint64_t hash64(std::span<const std::uint8_t> bytes, bool wide) {
    return wide ? wideHash(bytes) : narrowHash(bytes);
}
std::uint32_t hash32(std::span<const std::uint8_t> bytes, bool wide) {
    const std::uint64_t h = hash64(bytes, wide);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t get(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

struct Record {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> old;
    std::uint32_t newLength = 0;
    std::uint64_t newHash = 0;
    bool wide = true;  // which hash the record's check and NEW_HASH were taken with
};

// The records of the change the journal's first record names.
std::vector<Record> parse(const std::vector<std::uint8_t>& bytes) {
    std::vector<Record> out;
    std::size_t at = 0;
    std::uint64_t change = 0;
    while (at + 8 + 2 <= bytes.size()) {
        const std::uint8_t* p = bytes.data() + at;
        const std::uint64_t number = get(p, 8);
        if (number == 0 || (change != 0 && number != change)) break;
        const std::size_t pathLength = get(p + 8, 2);
        std::size_t need = 8 + 2 + pathLength + 8 + 8 + 4;
        if (at + need > bytes.size()) break;
        const std::size_t oldLength = get(p + need - 4, 4);
        const std::size_t fixed = need + oldLength + 4 + 8;
        if (at + fixed + 4 > bytes.size()) break;
        const std::uint64_t check = get(p + fixed, 4);
        const bool wide = check == hash32({p, fixed}, true);
        if (!wide && check != hash32({p, fixed}, false)) break;
        Record r;
        r.wide = wide;
        r.path.assign(reinterpret_cast<const char*>(p + 10), pathLength);
        r.size = get(p + 10 + pathLength, 8);
        r.offset = get(p + 18 + pathLength, 8);
        r.old = {p + need, oldLength};
        r.newLength = static_cast<std::uint32_t>(get(p + need + oldLength, 4));
        r.newHash = get(p + need + oldLength + 4, 8);
        out.push_back(std::move(r));
        change = number;
        at += fixed + 4;
    }
    return out;
}

// Whether FILE holds, where R wrote, what R wrote or what it replaced.
bool holdsEither(const File& file, const Record& r) {
    std::vector<std::uint8_t> now(r.newLength);
    Result<std::size_t> got = file.readAt(r.offset, now);
    if (!got) return false;
    if (*got == now.size() && hash64(now, r.wide) == r.newHash) return true;
    // The write never happened: the old bytes are there, and nothing past them.
    // (A write of unknown size lay inside the file.)
    std::size_t inside = r.newLength;
    if (r.size != kUnknownSize)
        inside =
            r.offset >= r.size
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(r.newLength, r.size - r.offset));
    if (r.old.size() != inside || *got < inside) return false;
    return std::equal(r.old.begin(), r.old.end(), now.begin());
}

// Takes back the change of one journal of the table in DIR. Answers whether the files were
// written.
Result<bool> takeBack(const std::vector<Record>& records, const std::string& dir, File* table) {
    std::map<std::string, File> opened;
    std::map<std::string, File*> files;
    for (const Record& r : records) {
        if (files.count(r.path)) continue;
        const bool bare = std::none_of(r.path.begin(), r.path.end(), isSeparator);
        const std::string path = bare ? joinPath(dir, r.path) : r.path;
        if (table != nullptr && samePath(path, table->path())) {
            files.emplace(r.path, table);
            continue;
        }
        Result<File> f = File::open(path, Access::ReadWrite);
        if (!f) return f.status();
        files.emplace(r.path, &opened.emplace(r.path, std::move(*f)).first->second);
    }
    // Only ranges no later record wrote over are checked: the others hold a later write.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        bool covered = false;
        for (std::size_t j = i + 1; j < records.size() && !covered; ++j) {
            const Record& later = records[j];
            covered = later.path == r.path && later.offset < r.offset + r.newLength &&
                      r.offset < later.offset + later.newLength;
        }
        if (covered) continue;
        // A write the change itself took back (an index's undo) leaves an earlier state of
        // the same range: any image the change's history had there will do.
        bool known = holdsEither(*files.at(r.path), r);
        for (std::size_t j = 0; j < i && !known; ++j) {
            const Record& before = records[j];
            if (before.path != r.path || before.offset != r.offset ||
                before.newLength != r.newLength || before.old.size() != r.old.size())
                continue;
            Record earlier = r;
            earlier.old = before.old;
            known = holdsEither(*files.at(r.path), earlier);
        }
        if (!known) return false;
    }
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (!it->old.empty()) KES_RETURN_IF_ERROR(files.at(it->path)->writeAt(it->offset, it->old));
    // Headers are back: now the files the change grew get their old length.
    std::map<std::string, std::uint64_t> sizes;
    for (const Record& r : records) {
        if (r.size == kUnknownSize) continue;
        auto [slot, fresh] = sizes.emplace(r.path, r.size);
        if (!fresh) slot->second = std::min(slot->second, r.size);
    }
    for (auto& [path, size] : sizes) {
        File& f = *files.at(path);
        Result<std::uint64_t> now = f.size();
        if (!now) return now.status();
        if (*now > size) KES_RETURN_IF_ERROR(f.truncate(size));
    }
    return true;
}

}  // namespace

ChangeJournal* currentJournal() { return tCurrent; }

JournalScope::JournalScope(ChangeJournal* journal) : m_previous(tCurrent) { tCurrent = journal; }
JournalScope::~JournalScope() { tCurrent = m_previous; }

ChangeJournal::ChangeJournal(std::string tablePath)
    : m_tablePath(std::move(tablePath)), m_tableDir(directoryOf(m_tablePath)) {}

ChangeJournal::~ChangeJournal() { close(); }

void ChangeJournal::begin(bool transaction) {
    if (m_depth++ > 0) return;
    m_stopped = false;
    m_record.clear();
    if (m_serial == 0)
        m_serial = static_cast<std::uint64_t>(
                       std::chrono::steady_clock::now().time_since_epoch().count()) &
                   ~kTransactionBit;
    m_serial = (m_serial + 1) & ~kTransactionBit;
    m_change = m_serial | (transaction ? kTransactionBit : 0);
    m_end = 0;
}

Status ChangeJournal::end(bool keepPending) {
    if (m_depth == 0 || --m_depth > 0) return {};
    m_record.clear();  // records of writes that never came
    if (m_end == 0) return {};
    m_end = 0;
    if (keepPending) {
        m_pending = true;
        return {};
    }
    const std::uint8_t zero[8] = {};
    Status st = m_file.writeAt(0, zero);
    if (!st.ok() && m_file.truncate(0).ok()) st = Status();
    if (!st.ok()) m_pending = true;
    return st;
}

Status ChangeJournal::openSlot() {
    for (int slot = 0; slot < kSlots; ++slot) {
        std::string path = slotPath(m_tablePath, slot);
        Result<File> f = File::open(path, Access::CreateNew);
        if (!f) f = File::open(path, Access::ReadWrite);
        if (!f) {
            if (slot + 1 < kSlots) continue;
            return f.status();
        }
        Result<bool> mine = f->tryLock(kOwnerLock, 1, LockKind::Exclusive);
        if (!mine) return mine.status();
        if (!*mine) continue;  // another writer's
        // The file a closing writer removed after we opened it is nobody's journal.
        Result<File> named = File::open(path, Access::Read);
        if (!named || named->identity() != f->identity()) {
            (void)f->unlock(kOwnerLock, 1);
            continue;
        }
        // A journal whose owner is gone and whose change still counts waits for recovery.
        std::uint8_t first[8] = {};
        Result<std::size_t> got = f->readAt(0, first);
        if (!got) return got.status();
        if (*got == 8 && get(first, 8) != 0) {
            (void)f->unlock(kOwnerLock, 1);
            continue;
        }
        m_file = std::move(*f);
        m_path = std::move(path);
        return {};
    }
    return makeErrorDetail(err::kFileInUseByAnother, m_tablePath, "no free change journal");
}

Status ChangeJournal::keep(const File& file, std::uint64_t size, std::uint64_t offset,
                           std::span<const std::uint8_t> old, std::span<const std::uint8_t> data,
                           bool defer) {
    if (m_depth == 0 || m_pending || (m_bestEffort && m_stopped)) return {};
    if (!m_file.isOpen()) KES_RETURN_IF_ERROR(openSlot());
    // Files beside the table go by their name alone, so a journal copied elsewhere with the
    // table (a backup) speaks of the copies, never of the files it was copied from.
    const std::string& full = file.path();
    std::string_view path = full;
    if (full.size() > m_tableDir.size() && full.compare(0, m_tableDir.size(), m_tableDir) == 0 &&
        isSeparator(full[m_tableDir.size()]) &&
        std::none_of(full.begin() + static_cast<std::ptrdiff_t>(m_tableDir.size()) + 1, full.end(),
                     isSeparator))
        path.remove_prefix(m_tableDir.size() + 1);
    const std::size_t start = m_record.size();
    put(m_record, m_change, 8);
    put(m_record, path.size(), 2);
    m_record.insert(m_record.end(), path.begin(), path.end());
    put(m_record, size, 8);
    put(m_record, offset, 8);
    put(m_record, old.size(), 4);
    m_record.insert(m_record.end(), old.begin(), old.end());
    put(m_record, data.size(), 4);
    put(m_record, hash64(data, true), 8);
    put(m_record, hash32(std::span<const std::uint8_t>(m_record).subspan(start), true), 4);
    return defer ? Status() : flush();
}

Status ChangeJournal::flush() {
    if (m_record.empty()) return {};
    Status st = m_file.writeAt(m_end, m_record);
    const std::size_t length = m_record.size();
    m_record.clear();
    if (!st.ok()) {
        if (!m_bestEffort) return st;
        m_stopped = true;
        return {};
    }
    m_end += length;
    return {};
}

void ChangeJournal::close() {
    if (!m_file.isOpen()) return;
    if (!m_pending && m_end == 0) {
        (void)m_file.truncate(0);
        (void)removeFile(m_path);
    }
    m_file.close();
}

bool changeJournalsExist(std::string_view tablePath) {
    for (int slot = 0; slot < kSlots; ++slot)
        if (fileExists(slotPath(tablePath, slot))) return true;
    return false;
}

Status recoverChanges(std::string_view tablePath, bool& changed, File* table) {
    changed = false;
    Status first;
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::string path = slotPath(tablePath, slot);
        if (!fileExists(path)) continue;
        Result<File> f = File::open(path, Access::ReadWrite);
        if (!f) {
            // Its writer closed it meanwhile, and so removed it.
            if (f.status().number() != err::kFileNotFound && first.ok()) first = f.status();
            continue;
        }
        Result<bool> gone = f->tryLock(kOwnerLock, 1, LockKind::Exclusive);
        if (!gone || !*gone) continue;  // its writer still has it
        Result<std::uint64_t> size = f->size();
        std::vector<std::uint8_t> bytes(size ? static_cast<std::size_t>(*size) : 0);
        Result<std::size_t> got = f->readAt(0, bytes);
        if (!got) {
            if (first.ok()) first = got.status();
            continue;
        }
        bytes.resize(*got);
        const std::vector<Record> records = parse(bytes);
        if (!records.empty()) {
            Result<bool> done = takeBack(records, directoryOf(tablePath), table);
            if (!done) {
                // Left for a later open that can write the files.
                if (first.ok()) first = done.status();
                continue;
            }
            changed = changed || *done;
        }
        (void)f->truncate(0);
        f->close();
        (void)removeFile(path);
    }
    return first;
}

}  // namespace engine::io
