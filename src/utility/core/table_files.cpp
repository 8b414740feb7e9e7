#include "utility/core/table_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "engine/io/fs.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "utility/core/engine_ops.h"

namespace utility {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyPiece = 1 << 20;
constexpr const char* kStagingSuffix = ".kps";
constexpr const char* kSetMarker = "KESTRINE.SET.kpm";

void step() { engine::rewriteStep(); }

std::string lowerText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           lowerText(std::string(s.substr(s.size() - suffix.size()))) ==
               lowerText(std::string(suffix));
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The existing file STEM + EXT in DIR, matched without regard to case; else the name as written.
std::string besideTable(const std::string& dir, const std::string& stem, const std::string& ext) {
    std::string found = engine::io::findFileNoCase(dir, stem + ext);
    return engine::io::joinPath(dir, found.empty() ? stem + ext : found);
}

std::string stagingOf(const std::string& dbf) {
    return engine::io::joinPath(engine::io::directoryOf(dbf),
                                fs::path(dbf).filename().string() + kStagingSuffix);
}

engine::Status syncFileNow(const std::string& path) {
    engine::Result<engine::io::File> f =
        engine::io::File::open(path, engine::io::Access::ReadWrite);
    if (!f) return f.status();
    return f->sync();
}

}  // namespace

engine::Status syncFiles(const std::vector<std::string>& files) {
    std::vector<engine::Status> results(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) step();
    std::vector<std::thread> syncs;
    for (std::size_t i = 1; i < files.size(); ++i) {
        syncs.emplace_back([&, i] { results[i] = syncFileNow(files[i]); });
    }
    if (!files.empty()) results[0] = syncFileNow(files[0]);
    for (std::thread& t : syncs) t.join();
    for (const engine::Status& r : results) {
        if (!r.ok()) return r;
    }
    return {};
}

namespace {

// The table of DBF held, and whatever an earlier interrupted replacement left settled.
engine::Result<StagedTable> beginStaging(const std::string& dbf) {
    engine::Result<TableHold> old = holdTable(dbf);
    if (!old) return old.status();
    bool changed = false;
    KES_RETURN_IF_ERROR(engine::recoverRewrite(dbf, changed));
    StagedTable t;
    t.dbf = dbf;
    t.staging = stagingOf(dbf);
    t.stagedDbf = engine::io::joinPath(t.staging, fs::path(dbf).filename().string());
    t.hold = std::move(*old);
    removeQuietly(t.staging);
    step();
    KES_RETURN_IF_ERROR(engine::io::makeDirectory(t.staging));
    return t;
}

}  // namespace

void setFileStepHook(std::function<void()> hook) { engine::setRewriteStepHook(std::move(hook)); }

engine::Result<TableHold> holdTable(const std::string& path) {
    TableHold hold;
    if (!engine::io::fileExists(path)) return hold;
    engine::Result<engine::io::File> f =
        engine::io::File::open(path, engine::io::Access::ReadWrite);
    if (!f) return f.status();
    engine::Result<bool> got =
        f->tryLock(engine::kTableOpenModeLock, 1, engine::io::LockKind::Exclusive);
    if (!got) return got.status();
    if (!*got) return engine::Status::fail(engine::err::kFileInUseByAnother, path);
    hold.file = std::move(*f);
    hold.held = true;
    return hold;
}

engine::Status copyFileSynced(const std::string& from, const std::string& to, bool sync) {
    engine::Result<engine::io::File> in = engine::io::File::open(from, engine::io::Access::Read);
    if (!in) return in.status();
    step();
    engine::Result<engine::io::File> out = engine::io::File::open(to, engine::io::Access::Create);
    if (!out) return out.status();
    // A piece no larger than the file (a small table is not worth a megabyte cleared), and not
    // cleared: every byte written is read first.
    engine::Result<std::uint64_t> size = in->size();
    const std::size_t piece =
        size ? static_cast<std::size_t>(std::clamp<std::uint64_t>(*size, 1, kCopyPiece))
             : kCopyPiece;
    std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]>(piece);
    std::uint64_t at = 0;
    while (true) {
        engine::Result<std::size_t> got =
            in->readAt(at, std::span<std::uint8_t>(buffer.get(), piece));
        if (!got) return got.status();
        if (*got == 0) break;
        step();
        KES_RETURN_IF_ERROR(out->writeAt(at, std::span<const std::uint8_t>(buffer.get(), *got)));
        at += *got;
    }
    if (!sync) return {};
    step();
    return out->sync();
}

void addStagedFile(StagedTable& table, const std::string& staged, const std::string& target,
                   bool synced) {
    if (synced) table.durable.push_back(staged);
    // The DBF stays last: until it is in place, an opener waits for the marker's end.
    auto at = table.renames.end();
    if (!table.renames.empty() && table.renames.back().second == table.dbf) --at;
    table.renames.insert(at, {staged, target});
}

void discardStaged(StagedTable& table) {
    removeQuietly(table.staging);
    table.renames.clear();
    table.hold = {};
}

engine::Status commitStaged(StagedTable& table, PendingCommits* pending) {
    // Each new file on the disk before the commit point, once.
    if (!table.synced) {
        std::vector<std::string> files;
        for (const auto& [staged, target] : table.renames) {
            if (std::find(table.durable.begin(), table.durable.end(), staged) ==
                table.durable.end())
                files.push_back(staged);
        }
        engine::Status synced = syncFiles(files);
        if (!synced.ok()) {
            discardStaged(table);
            return synced;
        }
    }
    TableHold fresh;
    if (engine::io::fileExists(table.stagedDbf)) {
        engine::Result<TableHold> h = holdTable(table.stagedDbf);
        if (!h) {
            discardStaged(table);
            return h.status();
        }
        fresh = std::move(*h);
    }
    const std::string marker = engine::packMarkerPath(table.dbf);
    KES_RETURN_IF_ERROR(engine::commitRenames(marker, table.renames, true, pending != nullptr));
    if (pending) {
        pending->dir = engine::io::directoryOf(table.dbf);
        pending->markers.push_back(marker);
        pending->stagings.push_back(table.staging);
        return {};
    }
    removeQuietly(table.staging);
    return {};
}

engine::Status finishCommits(PendingCommits& pending) {
    if (pending.markers.empty()) return {};
    step();
    KES_RETURN_IF_ERROR(engine::io::syncDirectory(pending.dir));
    for (const std::string& marker : pending.markers) {
        step();
        KES_RETURN_IF_ERROR(engine::io::removeFile(marker));
    }
    for (const std::string& staging : pending.stagings) removeQuietly(staging);
    pending = {};
    return {};
}

engine::Result<StagedTable> stageTableCopies(const std::string& targetDbf,
                                             const std::vector<FileCopy>& copies) {
    engine::Result<StagedTable> t = beginStaging(targetDbf);
    if (!t) return t.status();
    std::optional<std::pair<std::string, std::string>> dbfRename;
    for (const FileCopy& c : copies) {
        const std::string staged =
            engine::io::joinPath(t->staging, fs::path(c.target).filename().string());
        engine::Status copied = copyFileSynced(c.source, staged, false);
        if (!copied.ok()) {
            discardStaged(*t);
            return copied;
        }
        if (c.target == targetDbf) {
            dbfRename.emplace(staged, c.target);
            t->stagedDbf = staged;
        } else {
            t->renames.emplace_back(staged, c.target);
        }
    }
    if (dbfRename) t->renames.push_back(*dbfRename);
    return t;
}

engine::Status replaceTableFiles(const std::string& targetDbf,
                                 const std::vector<FileCopy>& copies) {
    engine::Result<StagedTable> t = stageTableCopies(targetDbf, copies);
    if (!t) return t.status();
    return commitStaged(*t);
}

engine::Result<StagedTable> stageTablePack(const std::string& dbf) {
    ops::installEngine();
    if (!engine::io::fileExists(dbf)) return engine::Status::fail(engine::err::kFileNotFound, dbf);
    engine::Result<StagedTable> t = beginStaging(dbf);
    if (!t) return t.status();
    auto fail = [&](engine::Status s) -> engine::Result<StagedTable> {
        discardStaged(*t);
        return s;
    };
    const std::string dir = engine::io::directoryOf(dbf);
    const std::string stem = engine::io::stemOf(dbf);

    // The table's files, copied into the staging directory under their own names. Not synced:
    // the pack writes the table and memo afresh, and the rebuilt index is synced below.
    for (const char* ext : {".fpt", ".cdx"}) {
        const std::string original = besideTable(dir, stem, ext);
        if (!engine::io::fileExists(original)) continue;
        const std::string staged =
            engine::io::joinPath(t->staging, fs::path(original).filename().string());
        engine::Status copied = copyFileSynced(original, staged, false);
        if (!copied.ok()) return fail(copied);
        t->renames.emplace_back(staged, original);
    }
    engine::Status copied = copyFileSynced(dbf, t->stagedDbf, false);
    if (!copied.ok()) return fail(copied);
    t->renames.emplace_back(t->stagedDbf, dbf);

    // The staged copy is packed by the engine, its structural index rebuilt with it.
    {
        engine::Session session(engine::Session::Kind::Private);
        session.settings().talk = false;
        session.settings().safety = false;
        engine::UseOptions use;
        use.exclusive = 1;
        step();
        engine::Result<engine::WorkArea*> area = session.use(t->stagedDbf, use);
        if (!area) return fail(area.status());
        // The copy is synced once below, when complete, before its commit.
        (*area)->table().setScratch(true);
        engine::Status packed = (*area)->pack();
        engine::Status closed = session.closeAll();
        if (!packed.ok()) return fail(packed);
        if (!closed.ok()) return fail(closed);
    }
    // The engine's rewrite may have renamed the staged memo file to the case it records.
    for (auto& [staged, original] : t->renames) {
        if (!engine::io::fileExists(staged)) {
            std::string found =
                engine::io::findFileNoCase(t->staging, engine::io::fileNameOf(staged));
            if (found.empty())
                return fail(engine::Status::fail(engine::err::kFileNotFound, staged));
            staged = engine::io::joinPath(t->staging, found);
        }
    }
    return t;
}

engine::Status packTableFiles(const std::string& dbf, const StageStep& extra,
                              PendingCommits* pending) {
    engine::Result<StagedTable> t = stageTablePack(dbf);
    if (!t) return t.status();
    if (extra) {
        engine::Status added = extra(*t);
        if (!added.ok()) {
            discardStaged(*t);
            return added;
        }
    }
    return commitStaged(*t, pending);
}

std::string setMarkerPath(const std::string& dir) { return engine::io::joinPath(dir, kSetMarker); }

engine::Status commitFileSet(const std::string& dir, const engine::Renames& renames) {
    return engine::commitRenames(setMarkerPath(dir), renames);
}

bool isSetAsideName(std::string_view name) {
    if (name.size() != 12 || name.front() != '_' || name.substr(8) != ".BAK") return false;
    for (char c : name.substr(1, 7)) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'))) return false;
    }
    return true;
}

bool isBuildLeftover(std::string_view name) {
    return (name.size() > 8 && endsWithNoCase(name, ".kes-tmp")) || isSetAsideName(name);
}

bool isRunLeftover(std::string_view name) {
    if (isBuildLeftover(name)) return true;
    for (const char* ext : {".kpk", ".kpm", kStagingSuffix}) {
        if (name.size() > 4 && endsWithNoCase(name, ext)) return true;
    }
    return false;
}

void removeRunLeftovers(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    std::vector<fs::path> leftovers;
    std::vector<std::string> tables;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        std::error_code kind;
        if (fs::symlink_status(e.path(), kind).type() != fs::file_type::regular) continue;
        if (endsWithNoCase(name, ".dbf")) tables.push_back(e.path().string());
        if (isBuildLeftover(name)) leftovers.push_back(e.path());
    }
    if (leftovers.empty()) return;
    // A rebuild under way holds its table for as long as its files are aside or half built.
    std::vector<TableHold> held;
    for (const std::string& dbf : tables) {
        engine::Result<TableHold> h = holdTable(dbf);
        if (!h) return;
        held.push_back(std::move(*h));
    }
    for (const fs::path& p : leftovers) {
        std::error_code removed;
        fs::remove(p, removed);
    }
    (void)engine::io::syncDirectory(dir);
}

engine::Status recoverTableFiles(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    engine::Status first;
    // A set commits every file of the directory: it is finished or undone first.
    {
        bool changed = false;
        engine::Status s = engine::recoverMarker(setMarkerPath(dir), changed);
        if (!s.ok()) first = s;
    }
    // The tables with something left over, by their DBF path.
    std::map<std::string, std::vector<std::string>> leftovers;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        std::string dbfName;
        if (endsWithNoCase(name, ".kpm")) {
            dbfName = name.substr(0, name.size() - 4);
        } else if (endsWithNoCase(name, kStagingSuffix)) {
            dbfName = name.substr(0, name.size() - 4);
        } else if (endsWithNoCase(name, ".kpk")) {
            std::string target = name.substr(0, name.size() - 4);
            dbfName = fs::path(target).stem().string() + ".dbf";
        } else {
            continue;
        }
        const std::string stem = fs::path(dbfName).stem().string();
        std::string found = engine::io::findFileNoCase(dir, stem + ".dbf");
        std::string dbf = engine::io::joinPath(dir, found.empty() ? dbfName : found);
        leftovers[dbf].push_back(e.path().string());
    }
    for (const auto& [dbf, items] : leftovers) {
        engine::Result<TableHold> hold = holdTable(dbf);
        if (!hold) continue;  // in use: whoever holds it settles it when opening
        // A marker may be named after the DBF in another case.
        std::vector<std::string> markers;
        for (const std::string& item : items) {
            if (endsWithNoCase(item, ".kpm")) markers.push_back(item.substr(0, item.size() - 4));
        }
        if (std::find(markers.begin(), markers.end(), dbf) == markers.end()) markers.push_back(dbf);
        for (const std::string& m : markers) {
            bool changed = false;
            engine::Status s = engine::recoverRewrite(m, changed);
            if (!s.ok() && first.ok()) first = s;
        }
        for (const std::string& item : items) {
            if (endsWithNoCase(item, ".kpm")) continue;
            if (fs::exists(item, ec)) removeQuietly(item);
        }
    }
    if (!leftovers.empty()) (void)engine::io::syncDirectory(dir);
    return first;
}

}  // namespace utility
