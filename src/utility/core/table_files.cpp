#include "utility/core/table_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <span>

#include "engine/io/file.h"
#include "engine/io/fs.h"
#include "engine/session/session.h"
#include "engine/table/pack_files.h"
#include "engine/table/table.h"
#include "utility/core/engine_ops.h"

namespace utility {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyPiece = 1 << 20;
constexpr const char* kStagingSuffix = ".kps";

std::function<void()>& stepHook() {
    static std::function<void()> hook;
    return hook;
}

void step() {
    if (stepHook()) stepHook()();
}

std::string lowerText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWithNoCase(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           lowerText(s.substr(s.size() - suffix.size())) == lowerText(std::string(suffix));
}

// The table's open-mode byte held exclusively: no other handle has the table open, and none
// opens it until the lock is released. An empty lock when PATH does not exist.
struct TableHold {
    engine::io::File file;
    bool held = false;
};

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

// Writes the marker of RENAMES for DBF, then does them and removes the marker; the format is the
// engine's (engine/table/pack_files.h), so an open of the table after a crash finishes the job.
engine::Status commitRenames(const std::string& dbf,
                             const std::vector<std::pair<std::string, std::string>>& renames) {
    const std::string marker = engine::packMarkerPath(dbf);
    const std::string dir = engine::io::directoryOf(dbf);
    std::string text;
    for (const auto& [from, to] : renames) text += from + "\t" + to + "\n";
    text += "END\n";
    {
        step();
        engine::Result<engine::io::File> f =
            engine::io::File::open(marker, engine::io::Access::Create);
        if (!f) return f.status();
        // Written in two parts, so that a marker cut short is one without its END.
        const std::size_t half = text.size() / 2;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        KES_RETURN_IF_ERROR(f->writeAt(0, std::span<const std::uint8_t>(bytes, half)));
        step();
        KES_RETURN_IF_ERROR(
            f->writeAt(half, std::span<const std::uint8_t>(bytes + half, text.size() - half)));
        step();
        KES_RETURN_IF_ERROR(f->sync());
    }
    step();
    KES_RETURN_IF_ERROR(engine::io::syncDirectory(dir));
    for (const auto& [from, to] : renames) {
        step();
        KES_RETURN_IF_ERROR(engine::io::renameFile(from, to));
    }
    step();
    KES_RETURN_IF_ERROR(engine::io::syncDirectory(dir));
    step();
    KES_RETURN_IF_ERROR(engine::io::removeFile(marker));
    return engine::io::syncDirectory(dir);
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

}  // namespace

void setFileStepHook(std::function<void()> hook) { stepHook() = std::move(hook); }

engine::Status copyFileSynced(const std::string& from, const std::string& to, bool sync) {
    engine::Result<engine::io::File> in = engine::io::File::open(from, engine::io::Access::Read);
    if (!in) return in.status();
    step();
    engine::Result<engine::io::File> out = engine::io::File::open(to, engine::io::Access::Create);
    if (!out) return out.status();
    std::vector<std::uint8_t> buffer(kCopyPiece);
    std::uint64_t at = 0;
    while (true) {
        engine::Result<std::size_t> got = in->readAt(at, buffer);
        if (!got) return got.status();
        if (*got == 0) break;
        step();
        KES_RETURN_IF_ERROR(out->writeAt(at, std::span<const std::uint8_t>(buffer.data(), *got)));
        at += *got;
    }
    if (!sync) return {};
    step();
    return out->sync();
}

namespace {

engine::Status syncFile(const std::string& path) {
    engine::Result<engine::io::File> f =
        engine::io::File::open(path, engine::io::Access::ReadWrite);
    if (!f) return f.status();
    step();
    return f->sync();
}

}  // namespace

engine::Status replaceTableFiles(const std::string& targetDbf,
                                 const std::vector<FileCopy>& copies) {
    engine::Result<TableHold> old = holdTable(targetDbf);
    if (!old) return old.status();
    // What an earlier interrupted replacement left is settled first.
    bool changed = false;
    KES_RETURN_IF_ERROR(engine::recoverRewrite(targetDbf, changed));

    std::vector<std::pair<std::string, std::string>> renames;
    std::optional<std::pair<std::string, std::string>> dbfRename;
    auto removeCopies = [&] {
        for (const FileCopy& c : copies)
            (void)engine::io::removeFile(engine::packTempPath(c.target));
    };
    for (const FileCopy& c : copies) {
        const std::string temp = engine::packTempPath(c.target);
        engine::Status copied = copyFileSynced(c.source, temp);
        if (!copied.ok()) {
            removeCopies();
            return copied;
        }
        if (c.target == targetDbf) {
            dbfRename.emplace(temp, c.target);
        } else {
            renames.emplace_back(temp, c.target);
        }
    }
    // The DBF goes last: until it is in place, an opener waits for the marker's end.
    if (dbfRename) renames.push_back(*dbfRename);
    TableHold fresh;
    if (dbfRename) {
        engine::Result<TableHold> h = holdTable(dbfRename->first);
        if (!h) {
            removeCopies();
            return h.status();
        }
        fresh = std::move(*h);
    }
    return commitRenames(targetDbf, renames);
}

engine::Status packTableFiles(const std::string& dbf) {
    ops::installEngine();
    engine::Result<TableHold> old = holdTable(dbf);
    if (!old) return old.status();
    if (!old->held) return engine::Status::fail(engine::err::kFileNotFound, dbf);
    bool changed = false;
    KES_RETURN_IF_ERROR(engine::recoverRewrite(dbf, changed));

    const std::string dir = engine::io::directoryOf(dbf);
    const std::string stem = engine::io::stemOf(dbf);
    const std::string staging =
        engine::io::joinPath(dir, fs::path(dbf).filename().string() + kStagingSuffix);
    removeQuietly(staging);
    step();
    KES_RETURN_IF_ERROR(engine::io::makeDirectory(staging));
    auto fail = [&](engine::Status s) {
        removeQuietly(staging);
        return s;
    };

    // The table's files, copied into the staging directory under their own names.
    std::vector<std::pair<std::string, std::string>> renames;  // staged -> original
    const std::string stagedDbf = engine::io::joinPath(staging, fs::path(dbf).filename().string());
    for (const char* ext : {".fpt", ".cdx"}) {
        const std::string original = besideTable(dir, stem, ext);
        if (!engine::io::fileExists(original)) continue;
        const std::string staged =
            engine::io::joinPath(staging, fs::path(original).filename().string());
        // Not synced: the pack writes the table and memo afresh, the index is synced below.
        engine::Status copied = copyFileSynced(original, staged, false);
        if (!copied.ok()) return fail(copied);
        renames.emplace_back(staged, original);
    }
    engine::Status copied = copyFileSynced(dbf, stagedDbf, false);
    if (!copied.ok()) return fail(copied);
    renames.emplace_back(stagedDbf, dbf);

    // The staged copy is packed by the engine, its structural index rebuilt with it.
    {
        engine::Session session(engine::Session::Kind::Private);
        session.settings().talk = false;
        session.settings().safety = false;
        engine::UseOptions use;
        use.exclusive = 1;
        step();
        engine::Result<engine::WorkArea*> area = session.use(stagedDbf, use);
        if (!area) return fail(area.status());
        engine::Status packed = (*area)->pack();
        engine::Status closed = session.closeAll();
        if (!packed.ok()) return fail(packed);
        if (!closed.ok()) return fail(closed);
    }
    // The engine's rewrite may have renamed the staged memo file to the case it records.
    for (auto& [staged, original] : renames) {
        if (!engine::io::fileExists(staged)) {
            std::string found = engine::io::findFileNoCase(staging, engine::io::fileNameOf(staged));
            if (found.empty())
                return fail(engine::Status::fail(engine::err::kFileNotFound, staged));
            staged = engine::io::joinPath(staging, found);
        }
    }

    // The rebuilt index is on the disk before the commit point (the pack synced the others).
    for (const auto& [staged, original] : renames) {
        if (lowerText(engine::io::extensionOf(staged)) != ".cdx") continue;
        engine::Status synced = syncFile(staged);
        if (!synced.ok()) return fail(synced);
    }
    engine::Result<TableHold> fresh = holdTable(stagedDbf);
    if (!fresh) return fail(fresh.status());
    engine::Status committed = commitRenames(dbf, renames);
    if (!committed.ok()) return committed;
    removeQuietly(staging);
    return {};
}

engine::Status recoverTableFiles(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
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
    engine::Status first;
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
