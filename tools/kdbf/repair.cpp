#include "repair.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "engine/dbf/check.h"
#include "engine/dbf/field_codec.h"
#include "engine/dbf/header.h"
#include "engine/index/index.h"
#include "engine/index/index_file.h"
#include "engine/io/file.h"
#include "engine/io/fs.h"
#include "engine/io/path_text.h"
#include "engine/memo/memo_file.h"
#include "engine/session/session.h"
#include "engine/table/pack_files.h"
#include "engine/table/table.h"
#include "listing.h"
#include "progress.h"
#include "repair_records.h"

namespace kdbf {
namespace {

using engine::Result;
using engine::Status;
namespace io = engine::io;

struct TagPlan {
    std::string file;  // the index file
    bool single = false;
    bool structural = false;
    std::string name;
    engine::index::IndexHeader header;
};

// One file the commit puts in place: STAGED takes TARGET's name.
struct Replacement {
    std::string staged;
    std::string target;
};

// The record length the descriptors of BYTES add up to, when exactly one reading of them (the
// length byte alone, or with the decimals byte as the high byte of long C fields) fills the
// file of SIZE bytes with whole records.
std::optional<std::uint16_t> recordLengthFromFields(const std::vector<std::uint8_t>& bytes,
                                                    std::size_t headerLen, std::uint64_t size) {
    using engine::dbf::kDescriptorSize;
    using engine::dbf::kTableHeaderSize;
    std::uint64_t low = 1, wide = 1;
    for (std::size_t d = kTableHeaderSize; d + kDescriptorSize <= headerLen; d += kDescriptorSize) {
        if (bytes[d] == engine::dbf::kTerminator) break;
        std::uint64_t length = bytes[d + 16];
        low += length;
        wide += bytes[d + 11] == 'C' ? length + 256u * bytes[d + 17] : length;
    }
    if (size < headerLen) return std::nullopt;
    const std::uint64_t data = size - headerLen;
    std::optional<std::uint16_t> found;
    for (std::uint64_t candidate : {low, wide}) {
        if (candidate < 2 || candidate > engine::dbf::kMaxRecordLength) continue;
        // Whole records, with or without the end-of-file mark after them.
        if (data % candidate != 0 && (data == 0 || (data - 1) % candidate != 0)) continue;
        if (found && *found != candidate) return std::nullopt;  // two readings: none
        found = static_cast<std::uint16_t>(candidate);
    }
    return found;
}

// Errors that say a tag cannot be built from this table (its expression, its options or the
// records' values): the tag is left out and the rest goes on. Any other error (a write that
// failed, a full disk) fails the whole repair.
bool tagCannotBeBuilt(int number) {
    namespace err = engine::err;
    switch (number) {
        case err::kDataTypeMismatch:
        case err::kSyntaxError:
        case err::kInvalidArgument:
        case err::kVariableNotFound:
        case err::kAliasNotFound:
        case err::kInvalidSubscript:
        case err::kInvalidForMemo:
        case err::kNumericOverflow:
        case err::kOperatorTypeMismatch:
        case err::kNotAVariable:
        case err::kUserError:
        case err::kTooFewArguments:
        case err::kTooManyArguments:
        case err::kDivisionByZero:
        case err::kNullNotAllowed:
        case err::kUniquenessViolated:
        case err::kIndexNoNull:
        case err::kStringTooLong:
        case err::kInvalidForGeneral:
        case err::kNotAFunction:
            return true;
        default:
            return false;
    }
}

Status syncFile(const std::string& path) {
    auto f = io::File::open(path, io::Access::ReadWrite);
    if (!f.ok()) return f.status();
    return f->sync();
}

// Whether the rewrite marker of DBF is complete (its commit point passed).
bool markerComplete(const std::string& dbf) {
    const std::string marker = engine::packMarkerPath(dbf);
    auto f = io::File::open(marker, io::Access::Read);
    if (!f.ok()) return false;
    auto size = f->size();
    if (!size.ok() || *size < 4 || *size > (1u << 20)) return false;
    std::string text(static_cast<std::size_t>(*size), '\0');
    if (!f->readExact(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}).ok())
        return false;
    return text.size() >= 4 && text.compare(text.size() - 4, 4, "END\n") == 0 &&
           (text.size() == 4 || text[text.size() - 5] == '\n');
}

class Repairer {
public:
    Repairer(const RepairOptions& o, RepairReport& r) : m_o(o), m_r(r), m_dry(o.dryRun) {}
    int run();

private:
    void did(std::string what) { m_r.repairs.push_back(std::move(what)); }
    void left(std::string what) { m_r.failures.push_back(std::move(what)); }
    int refuse(const Status& s) {
        left(s.error().message);
        return 2;
    }
    Status lockTable(bool exclusive);
    Status stage(const std::string& from, const std::string& to);
    Status repairTable(io::File& dbf);
    Status repairMemo(io::File& dbf, const engine::dbf::Header& h);
    void readTags();
    Status rebuildIndexes();
    Status keepOriginals();
    Status commit();
    void removeStaging();
    std::vector<std::string> problemsNow();
    std::string memoOf(const std::string& ext) const;

    const RepairOptions& m_o;
    RepairReport& m_r;
    bool m_dry;
    std::string m_path;   // the table, resolved
    std::string m_stage;  // T.kpr.dbf
    io::File m_lock;      // the table, held
    bool m_held = false;  // m_lock holds the open-mode lock
    std::vector<TagPlan> m_tags;
    std::vector<std::string> m_indexFiles;  // readable, rebuilt
    std::vector<std::string> m_unreadable;  // removed
    std::optional<std::string> m_structural;
    std::vector<Replacement> m_replace;      // what the commit puts in place
    std::vector<std::string> m_removeAfter;  // originals no longer wanted once committed
    std::vector<std::string> m_origCopies;   // FILE.orig made by this run
    bool m_structuralBuilt = false;
};

std::string Repairer::memoOf(const std::string& ext) const {
    const std::string dir = io::directoryOf(m_path);
    std::string found = io::findFileNoCase(dir.empty() ? "." : dir, io::stemOf(m_path) + ext);
    return found.empty() ? found : io::joinPath(dir, found);
}

Status Repairer::lockTable(bool exclusive) {
    if (!m_lock.isOpen()) {
        auto f = io::File::open(m_path, m_dry ? io::Access::Read : io::Access::ReadWrite);
        if (!f.ok()) return f.status();
        m_lock = std::move(*f);
    } else {
        // Let go before taking it in the other mode: Windows stacks locks of one handle
        // instead of converting them. Another program taking the table meanwhile makes the
        // lock below fail, before anything is written.
        engine::releaseOpenModeLock(m_lock);
    }
    // From one kind to the other the lock is let go first: a Windows byte lock does not turn
    // into the other kind on the handle that holds it (a second one on the range is refused).
    if (m_held) engine::releaseOpenModeLock(m_lock);
    m_held = false;
    auto got = engine::tryOpenModeLock(m_lock, exclusive);
    if (!got.ok()) return got.status();
    if (!*got) return engine::makeError(engine::err::kFileInUseByAnother, m_path);
    m_held = true;
    return {};
}

Status Repairer::stage(const std::string& from, const std::string& to) {
    KES_RETURN_IF_ERROR(io::copyFile(from, to));
    return {};
}

std::vector<std::string> Repairer::problemsNow() {
    auto report = engine::dbf::checkTable(m_path);
    if (!report.ok()) return {report.error().message};
    for (const CheckFunction& fn : checkFunctions()) fn(m_path, m_o.indexes, *report);
    return report->problems;
}

// The tags of every index file, read before anything changes.
void Repairer::readTags() {
    std::vector<std::string> files;
    if (m_structural) files.push_back(*m_structural);
    for (const std::string& f : m_o.indexes) {
        std::string abs = io::absolutePath(f);
        if (std::find(files.begin(), files.end(), abs) == files.end()) files.push_back(abs);
    }
    for (const std::string& f : files) {
        auto ix = engine::index::IndexFile::open(f, true);
        if (!ix.ok()) {
            // What cannot be read cannot be rebuilt: the file goes (its copy is kept).
            did("index " + io::fileNameOf(f) + " cannot be read (" + ix.error().message +
                "): removed, its tags are lost");
            m_unreadable.push_back(f);
            continue;
        }
        m_indexFiles.push_back(f);
        for (int t = 0; t < (*ix)->tagCount(); ++t) {
            TagPlan p;
            p.file = f;
            p.single = !(*ix)->compound();
            p.structural = m_structural && f == *m_structural;
            p.name = (*ix)->tagName(t);
            p.header = (*ix)->tag(t).header();
            m_tags.push_back(std::move(p));
        }
    }
}

Status Repairer::repairMemo(io::File& dbf, const engine::dbf::Header& h) {
    using namespace engine::dbf;
    bool memoFields =
        std::any_of(h.fields.begin(), h.fields.end(), [](const auto& f) { return f.isMemo(); });
    MemoKind kind = memoKindOf(h);
    if (!memoFields || kind == MemoKind::None) return {};
    const std::string ext = kind == MemoKind::Fpt ? ".fpt" : ".dbt";
    std::string original = memoOf(ext);
    // The staged memo carries the staged table's name, in the original's case of extension.
    const std::string stagedExt = original.empty() ? ext : io::extensionOf(original);
    const std::string staged = io::withExtension(m_stage, stagedExt);
    std::unique_ptr<engine::memo::MemoFile> memo;
    bool created = false;
    if (original.empty()) {
        created = true;
        const std::string target = io::withExtension(m_path, ext);
        did("memo file " + io::fileNameOf(target) +
            " was missing: created empty, its memos are lost");
        if (!m_dry) {
            auto made = engine::memo::MemoFile::create(staged, kind, 64);
            if (!made.ok()) return made.status();
            memo = std::move(*made);
            m_replace.push_back({staged, target});
        }
    } else {
        std::string path = original;
        if (!m_dry) {
            KES_RETURN_IF_ERROR(stage(original, staged));
            m_replace.push_back({staged, original});
            path = staged;
        }
        auto opened = engine::memo::MemoFile::open(path, kind, !m_dry);
        if (!opened.ok()) {
            left("memo file " + io::fileNameOf(original) +
                 " does not open: " + opened.error().message);
            return {};
        }
        memo = std::move(*opened);
        // The next free block behind the end: new memos would overwrite old ones.
        // As stored: the engine's own reading moves a pointer into the header past it.
        auto size = memo->size();
        std::uint8_t raw[4] = {};
        Result<std::size_t> read = memo->file().readAt(0, raw);
        std::optional<std::uint32_t> next;
        if (read.ok() && *read == 4) {
            next = kind == MemoKind::Fpt
                       ? (std::uint32_t{raw[0]} << 24 | raw[1] << 16 | raw[2] << 8 | raw[3])
                       : (std::uint32_t{raw[3]} << 24 | raw[2] << 16 | raw[1] << 8 | raw[0]);
        }
        if (size.ok() && next && memo->blockSize() > 0) {
            std::uint64_t end = (*size + memo->blockSize() - 1) / memo->blockSize();
            if (*next < end) {
                did("memo file: next free block " + std::to_string(*next) +
                    " lies before its end " + std::to_string(end) + ": set to " +
                    std::to_string(end));
                if (!m_dry)
                    KES_RETURN_IF_ERROR(memo->restore(*size, static_cast<std::uint32_t>(end)));
            }
        }
    }
    RecordLayout layout;
    layout.nullFlags = h.hasNullFlags ? &h.nullFlags : nullptr;
    layout.newer = isNewerVersion(h.version);
    std::vector<std::uint8_t> rec(h.recordLength);
    Progress progress("memo pointers", h.recordCount, m_o.quiet);
    for (std::uint32_t n = 1; n <= h.recordCount; ++n) {
        progress.tick(n);
        std::uint64_t at = h.headerLength + std::uint64_t{n - 1} * h.recordLength;
        KES_RETURN_IF_ERROR(dbf.readExact(at, rec));
        bool changed = false;
        for (const auto& f : h.fields) {
            if (!f.isMemo()) continue;
            std::uint32_t block = memoBlock(f, rec, layout);
            if (block == 0) continue;
            std::string why;
            if (created) {
                why = "the memo file was missing";
            } else if (!memo) {
                continue;
            } else if (auto m = memo->read(block); !m.ok()) {
                why = m.error().message;
                // Named as the user knows the file, not by its staging name.
                for (std::size_t at = why.find(staged); at != std::string::npos;
                     at = why.find(staged, at + original.size()))
                    why.replace(at, staged.size(), original);
            }
            if (why.empty()) continue;
            did("record " + std::to_string(n) + " field " + f.name + ": memo pointer " +
                std::to_string(block) + " emptied (" + why + ")");
            setMemoBlock(f, rec, layout, 0);
            changed = true;
        }
        if (changed && !m_dry) KES_RETURN_IF_ERROR(dbf.writeAt(at, rec));
    }
    progress.end();
    if (memo && !m_dry) KES_RETURN_IF_ERROR(memo->sync());
    return {};
}

// Mends the table's bytes in DBF: the staged copy, or with --dry-run the original, read only.
Status Repairer::repairTable(io::File& file) {
    using namespace engine::dbf;
    auto size = file.size();
    if (!size.ok()) return size.status();
    std::vector<std::uint8_t> first(32);
    KES_RETURN_IF_ERROR(file.readExact(0, first));
    std::size_t headerLen = first[8] | (first[9] << 8);
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(headerLen, 32));
    auto got = file.readAt(0, bytes);
    if (!got.ok()) return got.status();
    bytes.resize(*got);
    if (bytes.size() < headerLen) {
        left("the header is cut short: " + std::to_string(bytes.size()) + " of " +
             std::to_string(headerLen) + " bytes");
        return {};
    }
    bool lengthChanged = false;
    // Parsed without the count, which may run past the file.
    std::vector<std::uint8_t> patched = bytes;
    patched[4] = patched[5] = patched[6] = patched[7] = 0;
    auto parsed = parseHeader(patched, *size, m_path);
    if (!parsed.ok()) {
        // A record length the fields do not fit: taken from the fields when one reading of
        // them fills the file with whole records.
        if (auto length = recordLengthFromFields(bytes, headerLen, *size)) {
            std::uint16_t was = static_cast<std::uint16_t>(bytes[10] | (bytes[11] << 8));
            patched[10] = bytes[10] = static_cast<std::uint8_t>(*length);
            patched[11] = bytes[11] = static_cast<std::uint8_t>(*length >> 8);
            auto again = parseHeader(patched, *size, m_path);
            if (again.ok()) {
                did("record length " + std::to_string(was) + " set to " + std::to_string(*length) +
                    ", what the fields need");
                parsed = std::move(again);
                lengthChanged = true;
            }
        }
    }
    if (!parsed.ok()) {
        left("the header cannot be read: " + parsed.error().message);
        return {};
    }
    Header h = *parsed;
    const std::uint32_t stored = first[4] | (first[5] << 8) | (first[6] << 16) |
                                 (static_cast<std::uint32_t>(first[7]) << 24);
    h.recordCount = stored;
    const std::uint32_t present = recordsInFile(h, *size);
    std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + headerLen);
    bool headerChanged = lengthChanged;
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    if (stored > present) {
        did("record count " + std::to_string(stored) + " set to the " + std::to_string(present) +
            " records present" +
            (*size > h.headerLength + std::uint64_t{present} * h.recordLength + 1
                 ? ", the partial record after them dropped"
                 : ""));
        put32(4, present);
        h.recordCount = present;
        headerChanged = true;
    } else if (stored < present) {
        // Complete records past a count that is too low are brought back, as far as they run
        // unbroken; whatever follows the first that is not stays hidden, as it was.
        auto back = completeRecordsAfter(file, h, stored, present);
        if (!back.ok()) return back.status();
        if (*back > 0) {
            for (std::uint32_t n = stored + 1; n <= stored + *back; ++n)
                did("record " + std::to_string(n) + " brought back: complete, past the count");
            did("record count " + std::to_string(stored) + " set to " +
                std::to_string(stored + *back));
            h.recordCount = stored + *back;
            put32(4, h.recordCount);
            headerChanged = true;
        }
    }
    // The terminator after the descriptors.
    std::size_t term = kTableHeaderSize + h.descriptorCount * kDescriptorSize;
    if (term < header.size() && header[term] != kTerminator) {
        did("field list terminator 0x0D written after the " + std::to_string(h.descriptorCount) +
            " field descriptors");
        header[term] = kTerminator;
        headerChanged = true;
    }
    // Stored displacements that disagree with the lengths.
    std::vector<const engine::Field*> all;
    for (const auto& f : h.fields) all.push_back(&f);
    if (h.hasNullFlags) all.push_back(&h.nullFlags);
    for (std::size_t i = 0; i < h.descriptorCount && i < all.size(); ++i) {
        std::size_t d = kTableHeaderSize + i * kDescriptorSize;
        if (d + 16 > header.size()) break;
        // Descriptors are in file order; find the field of this descriptor by its name.
        std::string name(reinterpret_cast<const char*>(&header[d]),
                         strnlen(reinterpret_cast<const char*>(&header[d]), 11));
        const engine::Field* f = nullptr;
        for (const engine::Field* c : all)
            if (c->name == name) f = c;
        if (!f) continue;
        std::uint32_t disp = header[d + 12] | (header[d + 13] << 8) | (header[d + 14] << 16) |
                             (static_cast<std::uint32_t>(header[d + 15]) << 24);
        if (disp != 0 && disp != f->offset) {
            did("field " + name + ": displacement " + std::to_string(disp) + " set to " +
                std::to_string(f->offset));
            put32(d + 12, f->offset);
            headerChanged = true;
        }
    }
    // The structural flag against the files.
    const bool flagged = (h.flags & kFlagStructuralIndex) != 0;
    const bool beside = m_structural && std::find(m_unreadable.begin(), m_unreadable.end(),
                                                  *m_structural) == m_unreadable.end();
    if (flagged != beside) {
        did(beside ? "structural-index flag set: " + io::fileNameOf(*m_structural) +
                         " is beside the table"
                   : "structural-index flag cleared: there is no structural index beside the "
                     "table");
    }
    // The staged table is opened without its structural file, which is built anew: the first
    // structural tag built sets the flag again.
    header[28] = static_cast<std::uint8_t>(h.flags & ~kFlagStructuralIndex);
    const std::uint64_t dataEnd = h.headerLength + std::uint64_t{h.recordCount} * h.recordLength;
    std::uint8_t eof = 0;
    // Records still past the count stay as they are: other engines hide them too.
    bool eofOk = h.recordCount < present ||
                 (*size > dataEnd && file.readAt(dataEnd, {&eof, 1}).ok() && eof == kEofMarker);
    bool truncate = *size > dataEnd + 1 && stored > present;
    if (!eofOk) did("end-of-file mark 0x1A written after the last record");
    if (!m_dry) {
        (void)headerChanged;
        KES_RETURN_IF_ERROR(file.writeAt(0, header));
        if (truncate || !eofOk) {
            KES_RETURN_IF_ERROR(file.truncate(dataEnd));
            const std::uint8_t mark = kEofMarker;
            KES_RETURN_IF_ERROR(file.writeAt(dataEnd, {&mark, 1}));
        }
    }
    KES_RETURN_IF_ERROR(repairMemo(file, h));
    if (!m_dry) KES_RETURN_IF_ERROR(file.sync());
    return {};
}

Status Repairer::rebuildIndexes() {
    for (const std::string& f : m_indexFiles)
        did("index " + io::fileNameOf(f) + " rebuilt from its tag expressions");
    if (m_dry) return {};
    for (const std::string& f : m_unreadable) m_removeAfter.push_back(f);
    if (m_tags.empty()) {
        if (m_structural) m_removeAfter.push_back(*m_structural);
        return {};
    }
    // The --index files are built beside themselves (FILE.kpk), the structural one with the
    // staged table.
    for (const std::string& f : m_indexFiles) {
        if (m_structural && f == *m_structural) continue;
        (void)io::removeFile(engine::packTempPath(f));
    }
    engine::index::installIndexSupport();
    engine::Session session(engine::Session::Kind::Default);
    session.settings().talk = false;
    session.settings().safety = false;
    engine::UseOptions o;
    o.exclusive = 1;
    // Key expressions may name the table by its alias.
    o.alias = io::stemOf(m_path);
    auto area = session.use(m_stage, o);
    if (!area.ok() && area.error().number != engine::err::kFileInUseByAnother) {
        o.alias.clear();
        area = session.use(m_stage, o);
    }
    if (!area.ok()) return area.status();
    Progress progress("repair", (*area)->table().recordCount(), m_o.quiet);
    session.settings().talk = progress.shown();
    session.setTalkSink([&](std::string_view line) { progress.talk(line); });
    std::vector<std::string> built;
    Status failed;
    for (const TagPlan& t : m_tags) {
        engine::index::IndexOnOptions io;
        io.key = t.header.keyExpression;
        io.forExpr = t.header.forExpression;
        io.descending = t.header.descending;
        io.unique = t.header.unique() || t.header.candidate();
        const std::string staged = engine::packTempPath(t.file);
        if (t.single)
            io.toFile = staged;
        else
            io.tag = t.name;
        if (!t.single && !t.structural) io.ofFile = staged;
        Status s =
            t.header.machine()
                ? engine::index::indexOn(**area, io)
                : Status(engine::makeErrorDetail(engine::err::kInvalidArgument, t.name,
                                                 "collating sequence " + t.header.collation));
        if (s.ok()) {
            const std::string& file = t.structural ? std::string() : staged;
            if (t.structural) m_structuralBuilt = true;
            if (!file.empty() && std::find(built.begin(), built.end(), t.file) == built.end())
                built.push_back(t.file);
        } else if (tagCannotBeBuilt(s.error().number)) {
            did("tag " + t.name + " (" + io.key + ") of " + io::fileNameOf(t.file) +
                " left out: " + s.error().message);
        } else {
            failed =
                Status(engine::makeErrorDetail(s.error().number, t.name,
                                               "tag " + t.name + " of " + io::fileNameOf(t.file) +
                                                   " not built: " + s.error().message));
            break;
        }
    }
    progress.end();
    Status closed = session.closeAll();
    if (!failed.ok()) return failed;
    KES_RETURN_IF_ERROR(closed);
    // The structural file goes in place with the table; one whose tags all failed goes.
    if (m_structural) {
        if (m_structuralBuilt) {
            const std::string staged = io::withExtension(m_stage, io::extensionOf(*m_structural));
            // Named as the engine names a new structural file: the case of the table's extension.
            const std::string ext = io::extensionOf(m_path);
            const bool lowerCase =
                !ext.empty() && std::islower(static_cast<unsigned char>(ext.back()));
            std::string made = io::withExtension(m_stage, lowerCase ? ".cdx" : ".CDX");
            if (made != staged) KES_RETURN_IF_ERROR(io::renameFile(made, staged));
            KES_RETURN_IF_ERROR(syncFile(staged));
            m_replace.push_back({staged, *m_structural});
        } else if (std::find(m_removeAfter.begin(), m_removeAfter.end(), *m_structural) ==
                   m_removeAfter.end()) {
            m_removeAfter.push_back(*m_structural);
        }
    }
    for (const std::string& f : m_indexFiles) {
        if (m_structural && f == *m_structural) continue;
        if (std::find(built.begin(), built.end(), f) != built.end()) {
            KES_RETURN_IF_ERROR(syncFile(engine::packTempPath(f)));
            m_replace.push_back({engine::packTempPath(f), f});
        } else {
            m_removeAfter.push_back(f);
        }
    }
    return {};
}

// A copy of each original the commit replaces or removes, before anything is committed.
Status Repairer::keepOriginals() {
    std::vector<std::string> files;
    for (const Replacement& r : m_replace) files.push_back(r.target);
    for (const std::string& f : m_removeAfter) files.push_back(f);
    for (const std::string& file : files) {
        if (!io::fileExists(file)) continue;
        std::string to = file + ".orig";
        for (int n = 2; io::fileExists(to); ++n) to = file + ".orig." + std::to_string(n);
        Status s = io::copyFile(file, to);
        if (!s.ok()) {
            (void)io::removeFile(to);
            return Status(engine::makeErrorDetail(
                s.error().number, to,
                "cannot keep a copy of " + file + " as " + to + ": " + s.error().message));
        }
        m_origCopies.push_back(to);
        m_r.backups.push_back(file + " -> " + to);
    }
    return {};
}

Status Repairer::commit() {
    // The staged table is locked before it takes the table's name, so no other program opens
    // it before the rest is in place.
    auto staged = io::File::open(m_stage, io::Access::ReadWrite);
    if (!staged.ok()) return staged.status();
    auto held = engine::tryOpenModeLock(*staged, true);
    if (!held.ok()) return held.status();
    std::vector<std::pair<std::string, std::string>> renames;
    for (const Replacement& r : m_replace) renames.emplace_back(r.staged, r.target);
#ifdef _WIN32
    // Windows renames nothing over a file that is open; the staged table, locked, stands in.
    engine::releaseOpenModeLock(m_lock);
    m_held = false;
    m_lock.close();
#endif
    Status s = engine::commitRewrite(m_path, renames);
    if (!s.ok()) {
        // Past the commit point the renames are finished now, or by the next open.
        const bool passed =
            markerComplete(m_path) ||
            (!io::fileExists(engine::packMarkerPath(m_path)) && !io::fileExists(m_stage));
        bool changed = false;
        Status recovered = engine::recoverRewrite(m_path, changed);
        if (passed && recovered.ok()) {
            m_r.committed = true;
            s = Status();
        } else if (passed) {
            m_r.committed = true;
            engine::Error e = s.error();
            e.message += " (the repair is complete and finishes when the table is next opened)";
            s = Status(std::move(e));
        }
    } else {
        m_r.committed = true;
    }
    engine::releaseOpenModeLock(*staged);
    return s;
}

void Repairer::removeStaging() {
    for (const Replacement& r : m_replace) (void)io::removeFile(r.staged);
    for (const std::string& f : m_indexFiles) {
        if (m_structural && f == *m_structural) continue;
        const std::string staged = engine::packTempPath(f);
        if (io::fileExists(staged)) (void)io::removeFile(staged);
    }
    const std::string stem = io::stemOf(m_stage);
    for (const char* ext : {".dbf", ".DBF", ".fpt", ".FPT", ".dbt", ".DBT", ".cdx", ".CDX"}) {
        const std::string p = io::withExtension(m_stage, ext);
        if (io::stemOf(p) == stem && io::fileExists(p)) (void)io::removeFile(p);
        // What an index build that failed half-way left beside the staged structural file.
        if ((ext[1] == 'c' || ext[1] == 'C') && io::fileExists(p + ".kes-tmp"))
            (void)io::removeFile(p + ".kes-tmp");
    }
}

int Repairer::run() {
    m_path = io::absolutePath(m_o.path);
    if (!io::fileExists(m_path)) {
        std::string found = io::resolveNoCase(m_path);
        if (found.empty()) return refuse(engine::makeError(engine::err::kFileNotFound, m_o.path));
        m_path = found;
    }
    m_stage = io::withExtension(m_path, "") + ".kpr" + io::extensionOf(m_path);
    // The table alone, before anything is read: held by no other program, under the byte
    // lock or flock. The check below opens it shared, so the lock is shared meanwhile.
    Status locked = lockTable(true);
    if (!locked.ok()) return refuse(locked);
    if (!m_dry) {
        // A repair killed after its commit point is finished first; staging it left goes.
        bool changed = false;
        Status recovered = engine::recoverRewrite(m_path, changed);
        if (!recovered.ok()) return refuse(recovered);
        removeStaging();
    }
    locked = lockTable(false);
    if (!locked.ok()) return refuse(locked);
    auto report = engine::dbf::checkTable(m_path);
    if (!report.ok()) return refuse(report.status());
    for (const CheckFunction& fn : checkFunctions()) fn(m_path, m_o.indexes, *report);
    // Complete records hidden past the count are no damage to check, but repair brings them
    // back.
    bool hidden = false;
    if (report->problems.empty() && report->headerOk &&
        report->recordsInFile > report->header.recordCount) {
        auto f = io::File::open(m_path, io::Access::Read);
        if (f.ok()) {
            auto back = completeRecordsAfter(*f, report->header, report->header.recordCount,
                                             report->recordsInFile);
            hidden = back.ok() && *back > 0;
        }
    }
    if (report->problems.empty() && !hidden) return 0;
    locked = lockTable(true);
    if (!locked.ok()) return refuse(locked);
    if (auto s = structuralFileOf(m_path)) m_structural = io::absolutePath(io::utf8Of(*s));
    readTags();

    Status s;
    std::unique_ptr<io::File> work;
    if (m_dry) {
        s = repairTable(m_lock);
    } else {
        s = stage(m_path, m_stage);
        if (s.ok()) {
            auto f = io::File::open(m_stage, io::Access::ReadWrite);
            if (f.ok())
                work = std::make_unique<io::File>(std::move(*f));
            else
                s = f.status();
        }
        if (s.ok()) s = repairTable(*work);
        if (work) work->close();
    }
    if (s.ok() && !m_r.failures.empty() && !m_dry) {
        // Damage the repair cannot mend: nothing is written.
        removeStaging();
        return 2;
    }
    if (s.ok()) s = rebuildIndexes();
    if (m_dry) {
        if (!s.ok()) left(s.error().message);
        return !m_r.failures.empty() ? 2 : m_r.repairs.empty() ? 0 : 1;
    }
    if (s.ok()) m_replace.push_back({m_stage, m_path});
    if (s.ok()) s = keepOriginals();
    if (s.ok()) s = commit();
    if (!m_r.committed) {
        left(s.ok() ? "not committed" : s.error().message);
        removeStaging();
        for (const Replacement& r : m_replace) (void)io::removeFile(r.staged);
        for (const std::string& c : m_origCopies) (void)io::removeFile(c);
        m_r.backups.clear();
        return 2;
    }
    if (m_lock.isOpen()) engine::releaseOpenModeLock(m_lock);
    m_held = false;
    m_lock.close();
    if (!s.ok()) {
        // The marker stays until an open finishes its renames: the staged files are the
        // table now.
        left(s.error().message);
        return 2;
    }
    for (const std::string& f : m_removeAfter) {
        Status r = io::removeFile(f);
        if (!r.ok()) left("cannot remove " + f + ": " + r.error().message);
    }
    removeStaging();
    for (const std::string& p : problemsNow()) left("still: " + p);
    return m_r.failures.empty() ? 1 : 2;
}

}  // namespace

int repairTable(const RepairOptions& options, RepairReport& report) {
    return Repairer(options, report).run();
}

}  // namespace kdbf
