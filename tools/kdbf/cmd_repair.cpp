// kdbf repair T [--index FILE ...] [--dry-run] [--json] [--quiet]: mends what `kdbf check` names.
// The table and the files it changes are copied beside themselves first (T.dbf.orig, numbered
// T.dbf.orig.2 ... when one exists). Repairs, in order:
//   - a record count beyond the file: the records present, a last partial record dropped, and
//     the end-of-file mark written after them;
//   - a record length the fields do not fit, when one reading of the fields fills the file with
//     whole records; a field list without its 0x0D terminator; stored field displacements that
//     disagree with the field lengths (no damage by themselves: mended alongside the rest);
//   - memo pointers outside the memo file or into its header: emptied, each one listed (a
//     missing memo file is created empty, and every pointer into it emptied);
//   - a memo file whose next free block lies behind its end;
//   - a structural-index flag that disagrees with the files beside the table;
//   - every index (the structural file and each FILE): rebuilt from its own tag expressions; a
//     tag that does not build is reported and left out, an unreadable file removed.
// Exit status: 0 nothing needed, 1 repaired (or, with --dry-run, something to repair), 2 could
// not (another program holds the table, or check still finds damage afterwards).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "engine/memo/memo_file.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "listing.h"
#include "output.h"
#include "progress.h"

namespace {

namespace fs = std::filesystem;
using engine::Result;
using engine::Status;

struct TagPlan {
    std::string file;  // the index file
    bool single = false;
    bool structural = false;
    std::string name;
    engine::index::IndexHeader header;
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

class Repairer {
public:
    Repairer(std::string path, std::vector<std::string> extra, bool dryRun, bool quiet)
        : m_path(std::move(path)), m_extra(std::move(extra)), m_dry(dryRun), m_quiet(quiet) {}

    // Answers the exit status.
    int run();
    void print(bool json) const;

private:
    void did(std::string what) { m_done.push_back(std::move(what)); }
    int fail(const Status& status);
    Status backup(const std::string& file);
    Status repairTable();
    Status repairMemo(engine::io::File& dbf, const engine::dbf::Header& h);
    void readTags();
    Status rebuildIndexes();
    std::optional<fs::path> structuralFile() const;
    std::vector<std::string> problemsNow();

    std::string m_path;
    std::vector<std::string> m_extra;
    bool m_dry;
    bool m_quiet;
    std::vector<std::string> m_done;     // one line per repair
    std::vector<std::string> m_backups;  // "T.dbf -> T.dbf.orig"
    std::vector<std::string> m_left;     // what could not be repaired
    std::vector<TagPlan> m_tags;
    std::vector<std::string> m_indexFiles;  // readable, rebuilt
    std::vector<std::string> m_unreadable;  // removed
};

std::optional<fs::path> Repairer::structuralFile() const { return kdbf::structuralFileOf(m_path); }

std::vector<std::string> Repairer::problemsNow() {
    auto report = engine::dbf::checkTable(m_path);
    if (!report.ok()) return {report.error().message};
    for (const kdbf::CheckFunction& fn : kdbf::checkFunctions()) fn(m_path, m_extra, *report);
    return report->problems;
}

Status Repairer::backup(const std::string& file) {
    if (m_dry || !fs::exists(file)) return {};
    for (const std::string& b : m_backups)
        if (b.rfind(file + " -> ", 0) == 0) return {};
    std::string to = file + ".orig";
    for (int n = 2; fs::exists(to); ++n) to = file + ".orig." + std::to_string(n);
    std::error_code ec;
    fs::copy_file(file, to, ec);
    if (ec) {
        return Status(engine::makeErrorDetail(
            engine::err::kAccessDenied, to,
            "cannot keep a copy of " + file + " as " + to + ": " + ec.message()));
    }
    m_backups.push_back(file + " -> " + to);
    return {};
}

// The tags of every index file, read before anything changes.
void Repairer::readTags() {
    std::optional<fs::path> structural = structuralFile();
    std::vector<std::string> files = m_extra;
    if (structural) files.insert(files.begin(), structural->string());
    for (const std::string& f : files) {
        auto ix = engine::index::IndexFile::open(f, true);
        if (!ix.ok()) {
            // What cannot be read cannot be rebuilt: the file goes (its copy is kept).
            did("index " + fs::path(f).filename().string() + " cannot be read (" +
                ix.error().message + "): removed, its tags are lost");
            m_unreadable.push_back(f);
            continue;
        }
        m_indexFiles.push_back(f);
        for (int t = 0; t < (*ix)->tagCount(); ++t) {
            TagPlan p;
            p.file = f;
            p.single = !(*ix)->compound();
            p.structural = structural && f == structural->string();
            p.name = (*ix)->tagName(t);
            p.header = (*ix)->tag(t).header();
            m_tags.push_back(std::move(p));
        }
    }
}

Status Repairer::repairMemo(engine::io::File& dbf, const engine::dbf::Header& h) {
    using namespace engine::dbf;
    bool memoFields =
        std::any_of(h.fields.begin(), h.fields.end(), [](const auto& f) { return f.isMemo(); });
    MemoKind kind = memoKindOf(h);
    if (!memoFields || kind == MemoKind::None) return {};
    fs::path p(m_path);
    std::string ext = kind == MemoKind::Fpt ? ".fpt" : ".dbt";
    std::string memoPath;
    std::error_code ec;
    for (const auto& e :
         fs::directory_iterator(p.parent_path().empty() ? "." : p.parent_path(), ec)) {
        std::string x = e.path().extension().string();
        for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (x == ext && e.path().stem() == p.stem()) memoPath = e.path().string();
    }
    std::unique_ptr<engine::memo::MemoFile> memo;
    bool created = false;
    if (memoPath.empty()) {
        created = true;
        memoPath = (p.parent_path() / (p.stem().string() + ext)).string();
        did("memo file " + fs::path(memoPath).filename().string() +
            " was missing: created empty, its memos are lost");
        if (!m_dry) {
            auto made = engine::memo::MemoFile::create(memoPath, kind, 64);
            if (!made.ok()) return made.status();
            memo = std::move(*made);
        }
    } else {
        auto opened = engine::memo::MemoFile::open(memoPath, kind, !m_dry);
        if (!opened.ok()) {
            m_left.push_back("memo file " + fs::path(memoPath).filename().string() +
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
                if (!m_dry) {
                    KES_RETURN_IF_ERROR(backup(memoPath));
                    KES_RETURN_IF_ERROR(memo->restore(*size, static_cast<std::uint32_t>(end)));
                }
            }
        }
    }
    RecordLayout layout;
    layout.nullFlags = h.hasNullFlags ? &h.nullFlags : nullptr;
    layout.newer = isNewerVersion(h.version);
    std::vector<std::uint8_t> rec(h.recordLength);
    kdbf::Progress progress("memo pointers", h.recordCount, m_quiet);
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
            if (!memo || created) {
                why = "the memo file was missing";
            } else if (auto m = memo->read(block); !m.ok()) {
                why = m.error().message;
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
    return {};
}

Status Repairer::repairTable() {
    using namespace engine::dbf;
    auto file = engine::io::File::open(
        m_path, m_dry ? engine::io::Access::Read : engine::io::Access::ReadWrite);
    if (!file.ok()) return file.status();
    auto size = file->size();
    if (!size.ok()) return size.status();
    std::vector<std::uint8_t> first(32);
    KES_RETURN_IF_ERROR(file->readExact(0, first));
    std::size_t headerLen = first[8] | (first[9] << 8);
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(headerLen, 32));
    auto got = file->readAt(0, bytes);
    if (!got.ok()) return got.status();
    bytes.resize(*got);
    if (bytes.size() < headerLen) {
        m_left.push_back("the header is cut short: " + std::to_string(bytes.size()) + " of " +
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
        m_left.push_back("the header cannot be read: " + parsed.error().message);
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
    // An unreadable structural file is removed below.
    const std::optional<fs::path> cdx = structuralFile();
    const bool beside = cdx && std::find(m_unreadable.begin(), m_unreadable.end(), cdx->string()) ==
                                   m_unreadable.end();
    if (flagged != beside) {
        did(beside
                ? "structural-index flag set: " + cdx->filename().string() + " is beside the table"
                : "structural-index flag cleared: there is no structural index beside the "
                  "table");
        header[28] = static_cast<std::uint8_t>(beside ? h.flags | kFlagStructuralIndex
                                                      : h.flags & ~kFlagStructuralIndex);
        headerChanged = true;
    }
    const std::uint64_t dataEnd = h.headerLength + std::uint64_t{h.recordCount} * h.recordLength;
    std::uint8_t eof = 0;
    // Records past a count that is too small stay: other engines hide them, nothing is lost.
    bool eofOk = h.recordCount < present ||
                 (*size > dataEnd && file->readAt(dataEnd, {&eof, 1}).ok() && eof == kEofMarker);
    bool truncate = *size > dataEnd + 1 && stored > present;
    if (!eofOk) did("end-of-file mark 0x1A written after the last record");
    if (m_dry) return repairMemo(*file, h);
    if (headerChanged || !eofOk || truncate) KES_RETURN_IF_ERROR(backup(m_path));
    if (headerChanged) KES_RETURN_IF_ERROR(file->writeAt(0, header));
    if (truncate || !eofOk) {
        KES_RETURN_IF_ERROR(file->truncate(dataEnd));
        const std::uint8_t mark = kEofMarker;
        KES_RETURN_IF_ERROR(file->writeAt(dataEnd, {&mark, 1}));
    }
    // Memo pointers are emptied in place: the table's copy is kept first.
    KES_RETURN_IF_ERROR(backup(m_path));
    KES_RETURN_IF_ERROR(repairMemo(*file, h));
    KES_RETURN_IF_ERROR(file->sync());
    return {};
}

Status Repairer::rebuildIndexes() {
    for (const std::string& f : m_indexFiles) {
        did("index " + fs::path(f).filename().string() + " rebuilt from its tag expressions");
    }
    if (m_dry || (m_indexFiles.empty() && m_unreadable.empty())) return {};
    for (const std::string& f : m_unreadable) {
        KES_RETURN_IF_ERROR(backup(f));
        std::error_code ec;
        fs::remove(f, ec);
    }
    for (const std::string& f : m_indexFiles) {
        KES_RETURN_IF_ERROR(backup(f));
        std::error_code ec;
        fs::remove(f, ec);
    }
    // Without its file the structural flag must be clear for the open; building the first
    // structural tag sets it again.
    {
        auto file = engine::io::File::open(m_path, engine::io::Access::ReadWrite);
        if (!file.ok()) return file.status();
        auto flags = file->readByte(28);
        if (!flags.ok()) return flags.status();
        KES_RETURN_IF_ERROR(file->writeByte(
            28, static_cast<std::uint8_t>(*flags & ~engine::dbf::kFlagStructuralIndex)));
    }
    engine::index::installIndexSupport();
    engine::Session session(engine::Session::Kind::Default);
    session.settings().talk = false;
    session.settings().safety = false;
    engine::UseOptions o;
    o.exclusive = 1;
    auto area = session.use(m_path, o);
    if (!area.ok()) return area.status();
    kdbf::Progress progress("repair", (*area)->table().recordCount(), m_quiet);
    session.settings().talk = progress.shown();
    session.setTalkSink([&](std::string_view line) { progress.talk(line); });
    for (const TagPlan& t : m_tags) {
        engine::index::IndexOnOptions io;
        io.key = t.header.keyExpression;
        io.forExpr = t.header.forExpression;
        io.descending = t.header.descending;
        io.unique = t.header.unique() || t.header.candidate();
        if (t.single)
            io.toFile = t.file;
        else
            io.tag = t.name;
        if (!t.single && !t.structural) io.ofFile = t.file;
        Status s =
            t.header.machine()
                ? engine::index::indexOn(**area, io)
                : Status(engine::makeErrorDetail(engine::err::kInvalidArgument, t.name,
                                                 "collating sequence " + t.header.collation));
        if (!s.ok()) {
            did("tag " + t.name + " (" + io.key + ") of " + fs::path(t.file).filename().string() +
                " left out: " + s.error().message);
        }
    }
    progress.end();
    return session.closeAll();
}

int Repairer::fail(const Status& status) {
    m_left.push_back(status.error().message);
    return 2;
}

int Repairer::run() {
    // Refused while another program has the table open.
    {
        auto file = engine::io::File::open(m_path, engine::io::Access::Read);
        if (!file.ok()) {
            m_left.push_back(file.error().message);
            return 2;
        }
        auto held =
            file->lockedElsewhere(engine::kTableOpenModeLock, 1, engine::io::LockKind::Exclusive);
        if (held.ok() && *held) {
            m_left.push_back("the table is in use by another program; repair needs it alone");
            return 2;
        }
    }
    auto report = engine::dbf::checkTable(m_path);
    if (!report.ok()) {
        m_left.push_back(report.error().message);
        return 2;
    }
    for (const kdbf::CheckFunction& fn : kdbf::checkFunctions()) fn(m_path, m_extra, *report);
    if (report->problems.empty()) return 0;
    readTags();
    Status s;
    {
        // The open-mode lock an exclusive user takes, held while the bytes change, so that no
        // other program opens the table half-mended. (The index rebuild takes its own.)
        auto guard = engine::io::File::open(
            m_path, m_dry ? engine::io::Access::Read : engine::io::Access::ReadWrite);
        if (!guard.ok()) return fail(guard.status());
        auto locked =
            guard->tryLock(engine::kTableOpenModeLock, 1,
                           m_dry ? engine::io::LockKind::Shared : engine::io::LockKind::Exclusive);
        if (!locked.ok()) return fail(locked.status());
        if (!*locked) {
            m_left.push_back("the table is in use by another program; repair needs it alone");
            return 2;
        }
        s = repairTable();
        (void)guard->unlock(engine::kTableOpenModeLock, 1);
    }
    if (s.ok()) s = rebuildIndexes();
    if (!s.ok()) {
        m_left.push_back(s.error().message);
        return 2;
    }
    if (m_dry) return m_done.empty() && m_left.empty() ? 0 : 1;
    for (const std::string& p : problemsNow()) m_left.push_back("still: " + p);
    return m_left.empty() ? 1 : 2;
}

void Repairer::print(bool json) const {
    auto list = [](const std::vector<std::string>& v) {
        std::string out = "[";
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            out += kdbf::jsonQuote(v[i]);
        }
        out += ']';
        return out;
    };
    if (json) {
        std::printf("{\"path\":%s,\"dryRun\":%s,\"repairs\":%s,\"backups\":%s,\"failures\":%s}\n",
                    kdbf::jsonQuote(m_path).c_str(), m_dry ? "true" : "false", list(m_done).c_str(),
                    list(m_backups).c_str(), list(m_left).c_str());
        return;
    }
    for (const std::string& b : m_backups) std::printf("kept: %s\n", b.c_str());
    for (const std::string& d : m_done)
        std::printf("%s%s\n", m_dry ? "would repair: " : "repaired: ", d.c_str());
    for (const std::string& l : m_left) std::printf("not repaired: %s\n", l.c_str());
    if (m_done.empty() && m_left.empty()) std::printf("%s: nothing to repair\n", m_path.c_str());
}

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1)
        return kdbf::usage(*kdbf::Registry::instance().find("repair"));
    Repairer r(args.positional()[0], args.options("--index"), args.flag("--dry-run"),
               args.flag("--quiet"));
    int status = r.run();
    r.print(args.flag("--json"));
    return status;
}

const kdbf::Registrar reg({"repair",
                           "mend what check names, keeping a copy of the original files",
                           "repair T [--index FILE ...] [--dry-run] [--json] [--quiet]",
                           {"--index"},
                           run,
                           {"--dry-run", "--json", "--quiet"}});

}  // namespace
