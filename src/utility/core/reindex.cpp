#include "utility/core/reindex.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include "engine/base/codepage.h"
#include "engine/io/file.h"
#include "engine/io/fs.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "platform/message_service.h"
#include "statements/routine.h"
#include "utility/core/dictionary.h"
#include "utility/core/engine_ops.h"
#include "utility/core/field_read.h"
#include "utility/core/product_path.h"
#include "utility/core/table_files.h"
#include "utility/core/text.h"

namespace utility {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDictionaryTables[] = {"DATADICT", "FILEMAST", "INDXMAST", "RELATION",
                                             "ALSMAST",  "LISTMAST", "DDVIEWS"};
constexpr int kTableFlagsOffset = 28;  // DBF header: table flags; bit 0 = structural index

std::size_t fieldWidth(engine::WorkArea& area, const char* field) {
    int idx = area.table().fieldIndex(field);
    return idx < 0 ? 0 : area.table().fields()[static_cast<std::size_t>(idx)].length;
}
bool seekKey(engine::WorkArea& area, const char* field, std::string_view key) {
    engine::Result<bool> found =
        ops::seek(area, engine::Value::character(paddedKey(key, fieldWidth(area, field))));
    return found.ok() && *found;
}

// A unique eight-character file name, as the run time generates it for temporary files.
std::string uniqueName() {
    static std::atomic<unsigned> counter{0};
    auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned long long n = ticks ^ (static_cast<unsigned long long>(counter++) << 40);
    std::string name(8, '0');
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    for (int i = 7; i >= 1; --i) {
        name[static_cast<std::size_t>(i)] = digits[n % 32];
        n /= 32;
    }
    name[0] = '_';
    return name;
}

// Errors of an exclusive open that mean another program holds the table: nothing about its
// index can be done then.
bool heldElsewhere(const engine::Error& e) {
    return e.number == engine::err::kFileInUseByAnother || e.number == engine::err::kFileInUse ||
           e.number == engine::err::kAccessDenied;
}

// Writes FLAGS into the header of the table at DBF_PATH while holding its open-mode lock, so that
// no other program opens the table in between. With FORCE the byte is written even when another
// handle holds the table (putting a flag back that must not stay cleared).
bool writeTableFlags(const std::string& dbfPath, std::uint8_t flags, bool force) {
    engine::Result<engine::io::File> file =
        engine::io::File::open(dbfPath, engine::io::Access::ReadWrite);
    if (!file) return false;
    engine::Result<bool> alone =
        file->tryLock(engine::kTableOpenModeLock, 1, engine::io::LockKind::Exclusive);
    const bool locked = alone.ok() && *alone;
    if (!locked && !force) return false;
    const bool written = file->writeByte(kTableFlagsOffset, flags).ok();
    if (locked) (void)file->unlock(engine::kTableOpenModeLock, 1);
    return written;
}

std::string runtimeMessage(const engine::Error& e) {
    std::string m = e.message;
    if (m.empty() || m.back() != '.') m += '.';
    return m;
}

// A name from the dictionary that may be used as a file name: plain, and nothing in it that
// would change an expression it is quoted in.
bool usableName(std::string_view name) {
    if (!isPlainName(name)) return false;
    for (char c : trimmed(name)) {
        if (c == '"' || c == '\'' || c == '[' || c == ']' || c == ',') return false;
    }
    return true;
}

// How many entries of a file's directory match its name without regard to case, each
// directory listed once for the whole work list rather than once per table.
class DirectoryNames {
public:
    int countMatches(const std::string& nativePath) {
        std::size_t slash = nativePath.find_last_of('/');
        std::string dir = slash == std::string::npos ? std::string() : nativePath.substr(0, slash);
        std::string name =
            upper(slash == std::string::npos ? std::string_view(nativePath)
                                             : std::string_view(nativePath).substr(slash + 1));
        if (name.empty()) return 0;
        if (slash == 0) dir.assign(1, '/');
        auto listed = m_listed.find(dir);
        if (listed == m_listed.end()) listed = m_listed.emplace(dir, list(dir)).first;
        return static_cast<int>(std::count(listed->second.begin(), listed->second.end(), name));
    }

private:
    static std::vector<std::string> list(const std::string& dir) {
        std::vector<std::string> names;
        std::string real = dir;
        if (!dir.empty()) {
            std::optional<std::string> found = findExisting(dir);
            if (!found) return names;
            real = *found;
        }
        std::error_code ec;
        fs::directory_iterator it(real.empty() ? std::string(".") : real, ec);
        if (ec) return names;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            names.push_back(upper(it->path().filename().string()));
        }
        return names;
    }
    std::map<std::string, std::vector<std::string>> m_listed;
};

}  // namespace

bool isDictionaryTable(std::string_view file) {
    std::string f = upper(trimmed(file));
    for (const char* t : kDictionaryTables) {
        if (f == t) return true;
    }
    return false;
}

Reindexer::Reindexer(Workspace& ws, Permission permission, ProgressFactory progress,
                     OperationRoutines routines)
    : m_ws(ws),
      m_permission(std::move(permission)),
      m_progressFactory(std::move(progress)),
      m_routines(std::move(routines)) {}

void Reindexer::inform(const std::string& text) {
    if (m_verify) return m_verify->note(m_verify->structural, text);
    reportFailure(text, m_ws.caption);
}

void Reindexer::ReindexDisplay() {
    m_window = m_progressFactory ? m_progressFactory() : nullptr;
    if (!m_window) m_window = std::make_unique<NullReindexProgress>();
}

void Reindexer::ReindexCleanup() {
    m_window.reset();
    (void)m_ws.session.closeAll();
    engine::Settings& s = m_ws.session.settings();
    if (cReindexUnique == "ON") s.unique = true;
    if (cReindexExact == "ON") s.exact = true;
    if (cReindexDeleted == "OFF") s.deleted = false;
}

void Reindexer::saveSettings() {
    engine::Settings& s = m_ws.session.settings();
    cReindexExact = s.exact ? "ON" : "OFF";
    s.exact = false;
    cReindexDeleted = s.deleted ? "ON" : "OFF";
    s.deleted = true;
    cReindexUnique = s.unique ? "ON" : "OFF";
    s.unique = false;
}

engine::WorkArea* Reindexer::openDictionary(errors::Routine& r) {
    engine::Result<engine::WorkArea*> relation = engine::Status::fail(engine::err::kNoTableOpen);
    engine::Result<engine::WorkArea*> indxmast = relation;
    engine::Result<engine::WorkArea*> filemast = relation;
    if (!KES_RUN(r, relation = m_ws.open("RELATION")) || !relation) return nullptr;
    if (!KES_RUN(r, indxmast = m_ws.open("INDXMAST")) || !indxmast) return nullptr;
    if (!KES_RUN(r, filemast = m_ws.open("FILEMAST")) || !filemast) return nullptr;
    if (!KES_RUN(r, ops::setOrderTag(**indxmast, "FILE"))) return nullptr;
    return *filemast;
}

void Reindexer::Reindex() {
    errors::Routine r = m_routines.method(QStringLiteral("Reindex"));
    engine::Session& session = m_ws.session;
    if (!KES_RUN(r, session.closeAll())) return;
    saveSettings();
    engine::Settings& s = session.settings();
    auto stop = [&] {
        if (!m_window) ReindexDisplay();
        ReindexCleanup();
    };

    // The dictionary: a table that is missing or cannot be ordered is a run-time error; after
    // Continue there is nothing to work on.
    engine::WorkArea* filemast = openDictionary(r);
    if (!filemast) return stop();
    if (!KES_RUN(r, ops::setOrderTag(*filemast, "DESCRIP"))) return stop();
    ReindexDisplay();

    // The candidates: one row per distinct description, by description.
    struct Candidate {
        std::string descrip, file, runDir;
    };
    std::vector<Candidate> candidates;
    engine::WorkArea& fm = *filemast;
    const std::size_t descripWidth = fieldWidth(fm, "DESCRIP");
    auto collect = [&](engine::WorkArea& a) -> engine::Result<bool> {
        std::string file = fieldText(a, "FILE");
        std::string runDir = fieldText(a, "RUN_DIR");
        if (isDictionaryTable(file) || fieldBool(a, "SYSTEM") || !m_permission(runDir)) {
            return true;
        }
        std::string descrip = fieldText(a, "DESCRIP");
        if (trimmed(descrip).empty()) {
            descrip = file;
            descrip.resize(std::max(descripWidth, descrip.size()), ' ');
        }
        bool seen = std::any_of(candidates.begin(), candidates.end(),
                                [&](const Candidate& c) { return c.descrip == descrip; });
        if (!seen) candidates.push_back({descrip, file, runDir});
        return true;
    };
    if (!KES_RUN(r, fm.scan({}, collect))) return stop();
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.descrip < b.descrip; });

    if (candidates.empty()) {
        reportFailure("There are no files to reindex.", m_ws.caption, platform::Icon::Exclamation);
        ReindexCleanup();
        return;
    }

    // The work list: candidates whose table file exists, exactly once.
    std::string workList;
    std::vector<std::string> listed;  // the work list's names, upper case
    DirectoryNames onDisk;
    for (const Candidate& c : candidates) {
        if (!usableName(c.file)) {
            inform("The table name " + std::string(trimmed(c.file)) +
                   " is not valid. File not reindexed.");
            continue;
        }
        std::string dir = resolveRunDir(m_ws.names, c.runDir).value_or("");
        std::string path = joinProductPath(dir, std::string(trimmed(c.file)) + ".DBF");
        engine::Result<std::string> native = toNativePath(path, m_ws.drives, m_ws.home);
        if (!native || onDisk.countMatches(*native) != 1) continue;
        if (!workList.empty()) workList += ',';
        workList += c.file;
        listed.push_back(upper(trimmed(c.file)));
    }

    // The processing order: opening order, then description, through a temporary index.
    std::string tempIndex =
        (fs::path(m_ws.home.empty() ? "." : m_ws.home) / (uniqueName() + ".IDX")).string();
    auto removeTemp = [&] {
        (void)ops::closeIndexes(fm);
        std::error_code ec;
        fs::remove(tempIndex, ec);
    };
    ops::IndexRequest order;
    order.target = ops::IndexRequest::Target::Single;
    order.file = tempIndex;
    order.key = "STR(OPEN_ORDER,2)+DESCRIP";
    order.forExpr = "FILE $ \"" + workList + "\"";
    bool talk = s.talk;
    s.talk = false;
    engine::Status built;
    const bool going = workList.empty() || KES_RUN(r, built = ops::indexOn(fm, order));
    s.talk = talk;
    if (!going) {
        removeTemp();
        return stop();
    }

    std::vector<std::uint32_t> rows;
    if (!workList.empty() && built.ok()) {
        if (!KES_RUN(r, fm.goTop())) {
            removeTemp();
            return stop();
        }
        while (!fm.eof()) {
            rows.push_back(fm.recno());
            engine::Status moved;
            if (!KES_RUN(r, moved = fm.skip(1))) break;
            if (!moved.ok()) break;
        }
    }

    RunOutcome outcome;
    m_outcome = &outcome;
    for (std::uint32_t at : rows) {
        if (r.abandoned()) break;
        (void)ops::setOrderSingle(fm, tempIndex);
        engine::Status moved;
        if (!KES_RUN(r, moved = fm.go(at))) break;
        if (!moved.ok()) continue;
        ReindexIndividualFile(fieldText(fm, "FILE"));
    }
    m_outcome = nullptr;
    removeTemp();
    ReindexCleanup();
    // Leftovers go only after a run that came to every table of its work list.
    const bool everyTable = std::all_of(listed.begin(), listed.end(), [&](const std::string& f) {
        return std::find(outcome.visited.begin(), outcome.visited.end(), f) !=
               outcome.visited.end();
    });
    if (!r.abandoned() && everyTable && outcome.everyDirectoryKnown) removeLeftovers(outcome);
}

void Reindexer::noteOutcome(std::string_view file, const std::optional<std::string>& dbf,
                            bool whole) {
    if (!m_outcome) return;
    m_outcome->visited.push_back(upper(trimmed(file)));
    if (!dbf) {
        m_outcome->everyDirectoryKnown = false;
        return;
    }
    RunOutcome::Directory& d = m_outcome->directories[fs::path(*dbf).parent_path().string()];
    d.tables.push_back(*dbf);
    d.whole = d.whole && whole;
}

// A rebuild that was killed leaves its table's old index files set aside under unique names.
// They go once every table of their directory has been rebuilt whole, the rebuilt files then
// being all the directory's tables need. Only names setAside writes are removed, only plain
// files, and only while every table of the directory is held: a rebuild another program runs
// holds its table for as long as its old files are set aside, so none is under way meanwhile.
void Reindexer::removeLeftovers(const RunOutcome& outcome) {
    // Two spellings of one directory are one directory.
    std::map<std::string, RunOutcome::Directory> directories;
    for (const auto& [dir, d] : outcome.directories) {
        std::error_code ec;
        fs::path real = fs::weakly_canonical(dir.empty() ? fs::path(".") : fs::path(dir), ec);
        if (ec) return;
        RunOutcome::Directory& merged = directories[real.string()];
        merged.tables.insert(merged.tables.end(), d.tables.begin(), d.tables.end());
        merged.whole = merged.whole && d.whole;
    }
    for (auto& [dir, d] : directories) {
        if (!d.whole) continue;
        // What is there before the tables are held; a file set aside after this is not touched.
        std::vector<fs::path> leftovers;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            if (isSetAsideName(it->path().filename().string())) leftovers.push_back(it->path());
        }
        if (leftovers.empty()) continue;
        std::sort(d.tables.begin(), d.tables.end());
        d.tables.erase(std::unique(d.tables.begin(), d.tables.end()), d.tables.end());
        std::vector<engine::io::File> held;
        bool alone = true;
        for (const std::string& dbf : d.tables) {
            engine::Result<engine::io::File> file =
                engine::io::File::open(dbf, engine::io::Access::ReadWrite);
            engine::Result<bool> locked =
                file ? engine::tryOpenModeLock(*file, true) : engine::Result<bool>(false);
            if (!locked.ok() || !*locked) {
                alone = false;
                break;
            }
            held.push_back(std::move(*file));
        }
        for (const fs::path& leftover : leftovers) {
            std::error_code kind;
            if (alone && fs::symlink_status(leftover, kind).type() == fs::file_type::regular) {
                std::error_code removed;
                fs::remove(leftover, removed);
            }
        }
        for (engine::io::File& f : held) engine::releaseOpenModeLock(f);
    }
}

void Reindexer::ReindexTables(const std::vector<std::string>& files) {
    if (files.empty()) return;
    errors::Routine r = m_routines.method(QStringLiteral("ReindexTables"));
    saveSettings();
    auto stop = [&] {
        if (!m_window) ReindexDisplay();
        ReindexCleanup();
    };
    if (!openDictionary(r)) return stop();
    ReindexDisplay();
    for (const std::string& file : files) {
        if (r.abandoned()) break;
        ReindexIndividualFile(file);
    }
    ReindexCleanup();
}

struct Reindexer::Related {
    std::string alias;
    int area = 0;
    bool wasOpen = false;
    std::string filter;  // the filter before, as text ("" = none)
};

// The index files of one table while it is rebuilt. Each old file is set aside (renamed in its
// own directory) before the first new tag goes into its name, and is deleted once every
// definition is built, or put back in place of what was built when the table is left as it was.
class Reindexer::IndexFiles {
public:
    // Sets the file NATIVE_PATH names aside, once per run of the table. False when an existing
    // file could not be moved (it is then not to be written either); ERROR says why.
    bool setAside(const std::string& nativePath, std::string& error) {
        for (const Entry& e : m_entries) {
            if (e.path == nativePath) return !e.blocked;
        }
        Entry entry{nativePath, {}, false};
        if (std::optional<std::string> found = findExisting(nativePath)) {
            entry.path = *found;
            fs::path aside = fs::path(*found).parent_path() / (uniqueName() + ".BAK");
            std::error_code ec;
            fs::rename(*found, aside, ec);
            if (ec) {
                entry.blocked = true;
                error = ec.message();
            } else {
                entry.aside = aside.string();
            }
        }
        m_entries.push_back(entry);
        return !entry.blocked;
    }
    // The new set is complete: the old files go.
    void commit() {
        std::error_code ec;
        for (const Entry& e : m_entries) {
            if (!e.aside.empty()) fs::remove(e.aside, ec);
        }
        m_entries.clear();
    }
    // The table keeps its old files: what was built goes, the old files come back.
    void rollBack() {
        std::error_code ec;
        for (const Entry& e : m_entries) {
            if (e.blocked) continue;
            fs::remove(e.path, ec);
            if (!e.aside.empty()) fs::rename(e.aside, e.path, ec);
        }
        m_entries.clear();
    }
    // True when the table's structural file came back (or was never moved and still exists).
    static bool exists(const std::string& nativePath) {
        return findExisting(nativePath).has_value();
    }

private:
    struct Entry {
        std::string path;   // the file's own name
        std::string aside;  // where the old file waits, "" when there was none
        bool blocked;       // an old file that could not be moved
    };
    std::vector<Entry> m_entries;
};

engine::Result<engine::Renames> Reindexer::BuildAside(
    std::string_view file, const std::string& stagedDbf,
    const std::map<std::string, std::string>& staged) {
    errors::Routine r = m_routines.method(QStringLiteral("ReindexTables"));
    const engine::Status failed = engine::makeErrorDetail(
        engine::err::kUserError,
        "The indexes of " + std::string(trimmed(file)) + " could not be built.", "");
    saveSettings();
    engine::Session& session = m_ws.session;
    auto stop = [&] {
        if (!m_window) ReindexDisplay();
        ReindexCleanup();
    };
    engine::WorkArea* fm = openDictionary(r);
    if (!fm) {
        stop();
        return failed;
    }
    const std::string name = upper(trimmed(file));
    std::string alias = name;
    if (KES_RUN(r, ops::setOrderTag(*fm, "FILE")) && seekKey(*fm, "FILE", name)) {
        std::string a(trimmed(fieldText(*fm, "ALIAS")));
        if (!a.empty()) alias = upper(a);
    }
    const std::string dir = GetDirec(m_ws, name);
    if (r.abandoned() || dir == kDirectoryError) {
        stop();
        return failed;
    }
    ReindexDisplay();
    engine::UseOptions use;
    use.alias = alias;
    use.exclusive = 1;
    use.area = -1;
    engine::Result<engine::WorkArea*> opened = engine::Status::fail(engine::err::kNoTableOpen);
    if (!KES_RUN(r, opened = session.use(stagedDbf, use)) || !opened) {
        stop();
        return failed;
    }
    Aside aside{fs::path(stagedDbf).parent_path().string(), &staged, {}};
    m_aside = &aside;
    IndexFiles files;
    m_window->show();
    m_window->clear();
    std::string descrip(trimmed(fieldText(*fm, "DESCRIP")));
    m_window->write(0, 1, "Reindexing " + (descrip.empty() ? name : descrip) + " ...");
    const std::string savedCollate = session.settings().collate;
    const bool built = buildDefinitions(r, name, dir, alias, files);
    m_aside = nullptr;
    files.commit();
    m_window->hide();
    session.setTalkSink({});
    session.settings().collate = savedCollate;
    ReindexCleanup();
    if (!built || r.abandoned()) return failed;
    engine::Renames out;
    for (const auto& [from, to] : aside.built) {
        if (engine::io::fileExists(from) &&
            std::none_of(out.begin(), out.end(), [&](const auto& p) { return p.first == from; })) {
            out.emplace_back(from, to);
        }
    }
    return out;
}

void Reindexer::checkDefinitions(errors::Routine& r, std::string_view file, const std::string& dir,
                                 const std::string& alias) {
    IndexFiles nothingMoved;
    (void)buildDefinitions(r, file, dir, alias, nothingMoved);
}

void Reindexer::ReindexIndividualFile(std::string_view tcFile) {
    if (isDictionaryTable(tcFile)) return;
    // What became of the table, for the run's leftovers.
    std::optional<std::string> dbf;
    bool whole = false;
    struct NoteOutcome {
        Reindexer& self;
        std::string_view file;
        const std::optional<std::string>& dbf;
        const bool& whole;
        ~NoteOutcome() { self.noteOutcome(file, dbf, whole); }
    } noted{*this, tcFile, dbf, whole};
    errors::Routine r = m_routines.method(QStringLiteral("ReindexIndividualFile"));
    engine::Session& session = m_ws.session;
    engine::WorkArea* fmp = session.findAlias("FILEMAST");
    engine::WorkArea* imp = session.findAlias("INDXMAST");
    engine::WorkArea* rmp = session.findAlias("RELATION");
    if (!fmp || !imp || !rmp) return;
    engine::WorkArea& fm = *fmp;

    const int previousArea = session.selected();
    (void)session.select(fm.number());
    const ops::OrderState fmOrder = ops::saveOrder(fm);
    const std::uint32_t fmRecord = fm.eof() ? 0 : fm.recno();
    auto putBack = [&] {
        Reposn(m_ws, fmRecord, std::string("FILEMAST"));
        (void)ops::restoreOrder(fm, fmOrder);
        (void)session.select(previousArea);
    };

    const std::string name(trimmed(tcFile));
    if (fm.eof() || upper(trimmed(fieldText(fm, "FILE"))) != upper(name)) {
        engine::Result<bool> hit = false;
        if (!KES_RUN(r, ops::setOrderTag(fm, "FILE")) ||
            !KES_RUN(r, hit = ops::seek(fm, engine::Value::character(
                                                paddedKey(name, fieldWidth(fm, "FILE")))))) {
            return putBack();
        }
        if (!hit.ok() || !*hit) (void)fm.moveTo(fm.table().recordCount() + 1, true);
        (void)ops::restoreOrder(fm, fmOrder);
    }
    const bool found = !fm.eof();
    const std::string dir = GetDirec(m_ws, name);
    if (r.abandoned()) return putBack();
    std::string alias = found ? std::string(trimmed(fieldText(fm, "ALIAS"))) : std::string();
    if (alias.empty()) alias = name;
    // Shown in the window and the messages: in UTF-8, as every text the window shows.
    std::string descrip =
        found ? engine::text::toUtf8(trimmed(fieldText(fm, "DESCRIP")), fm.table().textCodepage())
              : std::string();
    if (descrip.empty()) descrip = name;
    const bool wasOpen = session.findAlias(alias) != nullptr;

    if (!found) {
        inform(name + " was not found in the data dictionary. File not reindexed.");
        return putBack();
    }
    if (!usableName(name)) {
        inform("The table name " + name + " is not valid. File not reindexed.");
        return putBack();
    }
    if (dir != kDirectoryError) dbf = m_ws.findTable(name + ".DBF", dir);
    if (!dbf) return putBack();
    if (engine::WorkArea* open = session.findAlias(alias)) {
        if (!KES_RUN(r, session.closeArea(open->number()))) return putBack();
    }

    // The file must be readable, and writable by this program alone.
    if (int code = engine::io::probeOpen(*dbf, false); code != 0) {
        const char* reason = code == 3    ? " - no file handles available."
                             : code == 5  ? " - access denied."
                             : code == 8  ? " - out of memory."
                             : code == 31 ? " - could not open table."
                                          : "";
        inform("The " + descrip + " table could not be reindexed" + reason);
        return putBack();
    }
    std::uint8_t flagsBefore = 0;
    {
        // The write test holds the open-mode lock, as every user of the table takes it: it
        // fails while another program has the table open.
        engine::Result<engine::io::File> file =
            engine::io::File::open(*dbf, engine::io::Access::ReadWrite);
        engine::Result<bool> alone =
            file ? engine::tryOpenModeLock(*file, true) : engine::Result<bool>(false);
        engine::Result<std::uint8_t> flags =
            file && alone.ok() && *alone ? file->readByte(kTableFlagsOffset)
                                         : engine::Result<std::uint8_t>(engine::Status::fail(
                                               engine::err::kFileInUseByAnother, name));
        if (!flags) {
            inform(descrip + " could not be opened exclusively, so it cannot be reindexed.");
            return putBack();
        }
        flagsBefore = *flags;
        engine::releaseOpenModeLock(*file);
    }
    const bool hadStructural = (flagsBefore & 0x01) != 0;

    engine::WorkArea& im = *imp;
    engine::WorkArea& rm = *rmp;
    const std::uint32_t imRecord = im.eof() ? 0 : im.recno();
    const std::uint32_t rmRecord = rm.eof() ? 0 : rm.recno();

    m_window->show();
    m_window->clear();
    const std::string heading = "Reindexing " + descrip + " ...";
    m_window->write(0, 1, heading);

    // The exclusive open. A table with a structural index is opened with it, so that the flag is
    // cleared only while this program holds the table. When that index cannot be opened, the
    // flag is cleared under the table's lock and the table opened without it; the flag is put
    // back whenever the table does not open.
    const std::string savedCollate = session.settings().collate;
    engine::UseOptions use;
    use.alias = alias;
    use.exclusive = 1;
    use.area = -1;
    engine::Result<engine::WorkArea*> opened = session.use(*dbf, use);
    bool flagCleared = false;
    if (!opened && hadStructural && !heldElsewhere(opened.error())) {
        if (writeTableFlags(*dbf, flagsBefore & 0xFE, false)) {
            flagCleared = true;
            opened = session.use(*dbf, use);
        }
    }
    if (opened && (*opened)->table().structuralIndexFlag()) {
        // Held exclusively now: the table lets go of its structural index before it is rebuilt.
        engine::Status cleared = (*opened)->table().setStructuralIndexFlag(false);
        if (cleared.ok()) cleared = ops::closeIndexes(**opened);
        if (!cleared.ok()) {
            (void)(*opened)->table().setStructuralIndexFlag(true);
            (void)session.closeArea((*opened)->number());
            opened = cleared.error();
        }
    }

    const std::string structuralPath = m_ws.native(dir + name + ".CDX");
    IndexFiles files;
    bool complete = false;
    if (!opened) {
        if (flagCleared) (void)writeTableFlags(*dbf, flagsBefore, true);
        inform("The " + descrip + " table could not be reindexed - " +
               runtimeMessage(opened.error()));
    } else {
        m_window->write(0, 1, heading);
        m_window->clear(1);
        std::string why;
        if (!files.setAside(structuralPath, why)) {
            inform("The index file " + name + ".CDX of the " + descrip +
                   " table could not be replaced - " + why + ". File not reindexed.");
        } else {
            complete = buildDefinitions(r, name, dir, alias, files);
        }
        engine::WorkArea* t = session.findAlias(alias);
        if (complete) {
            files.commit();
            whole = true;
        } else if (t) {
            // The old index files come back with the flag as it was.
            (void)t->table().setStructuralIndexFlag(false);
            (void)ops::closeIndexes(*t);
            files.rollBack();
            (void)t->table().setStructuralIndexFlag(hadStructural &&
                                                    IndexFiles::exists(structuralPath));
        } else {
            files.rollBack();
        }
        if (t) (void)session.select(t->number());
    }

    if (!wasOpen) {
        if (engine::WorkArea* t = session.findAlias(alias)) (void)session.closeArea(t->number());
    }
    Reposn(m_ws, rmRecord, std::string("RELATION"));
    Reposn(m_ws, imRecord, std::string("INDXMAST"));
    m_window->hide();
    session.setTalkSink({});
    session.settings().collate = savedCollate;
    putBack();
}

// One row of INDXMAST: an index of a table as the dictionary defines it.
struct Reindexer::Definition {
    std::string indfile;  // the index file's name, without extension
    std::string key;      // upper-cased
    std::string filter;   // upper-cased, "" for none
    std::string tag;      // "" for a single index file
    std::string collate;  // MACHINE when the row gives none
    bool descend = false;
    bool unique = false;
    // The old files this definition's names replace (for a tag of the structural file: none,
    // the table's own set it aside before the first build).
    std::vector<std::string> targets;
};

// The tables a definition's key or filter names, opened and related to the table for its build.
struct Reindexer::Relations {
    std::vector<Related> related;
    std::vector<ops::RelationRequest> requests;
    // A related table that cannot be opened or ordered would give every record the key of one
    // related row; such a definition is reported as invalid instead.
    bool failed = false;
};

bool Reindexer::definitionRows(errors::Routine& r, const std::string& name,
                               std::vector<std::uint32_t>& rows) {
    engine::WorkArea& im = *m_ws.session.findAlias("INDXMAST");
    engine::Result<bool> hit = false;
    if (!KES_RUN(r, ops::setOrderTag(im, "FILE")) ||
        !KES_RUN(r, hit = ops::seek(
                        im, engine::Value::character(paddedKey(name, fieldWidth(im, "FILE")))))) {
        return false;
    }
    if (hit.ok() && *hit) {
        while (!im.eof() && upper(trimmed(fieldText(im, "FILE"))) == name) {
            rows.push_back(im.recno());
            engine::Status moved;
            if (!KES_RUN(r, moved = im.skip(1))) return false;
            if (!moved.ok()) break;
        }
    }
    return true;
}

Reindexer::Definition Reindexer::readDefinition(engine::WorkArea& im) const {
    Definition d;
    d.indfile = trimmed(fieldText(im, "INDFILE"));
    d.key = upper(trimmed(fieldText(im, "EXPRESSION")));
    d.filter = upper(trimmed(fieldText(im, "FOREXPR")));
    d.tag = trimmed(fieldText(im, "TAG"));
    d.collate = trimmed(fieldText(im, "COLLATE"));
    if (d.collate.empty()) d.collate = "MACHINE";
    d.descend = fieldBool(im, "DESCEND");
    d.unique = fieldBool(im, "UNIQUE");
    return d;
}

std::vector<std::string> Reindexer::oldFiles(const Definition& d, const std::string& name,
                                             const std::string& dir) const {
    if (d.tag.empty()) {
        return {m_ws.native(dir + d.indfile + ".IDX"), m_ws.native(dir + d.indfile + ".CDX")};
    }
    if (upper(d.indfile) != name) return {m_ws.native(dir + d.indfile + ".CDX")};
    return {};
}

void Reindexer::stageAside(std::vector<std::string>& targets) {
    for (std::string& target : targets) {
        std::string staged = (fs::path(m_aside->staging) / fs::path(target).filename()).string();
        m_aside->built.emplace_back(staged, target);
        target = std::move(staged);
    }
}

bool Reindexer::makeWay(const Definition& d, const std::string& name, IndexFiles& files) {
    if (m_verify) return true;  // nothing is moved by a check
    bool movable = true;
    for (const std::string& target : d.targets) {
        std::string why;
        if (files.setAside(target, why)) continue;
        movable = false;
        if (!why.empty()) {
            inform("The index file " + fs::path(target).filename().string() + " of " + name +
                   " could not be replaced - " + why + ".");
        }
    }
    return movable;
}

bool Reindexer::relateTables(errors::Routine& r, const Definition& d, const std::string& name,
                             engine::WorkArea& table, Relations& out) {
    engine::Session& session = m_ws.session;
    engine::WorkArea& fm = *session.findAlias("FILEMAST");
    engine::WorkArea& rm = *session.findAlias("RELATION");
    const ops::OrderState fmOrder = ops::saveOrder(fm);
    // The related tables' aliases are looked up by FILEMAST's FILE tag; without it they are
    // not looked up at all.
    engine::Status fmOrdered;
    if (!KES_RUN(r, fmOrdered = ops::setOrderTag(fm, "FILE"))) {
        (void)ops::restoreOrder(fm, fmOrder);
        return false;
    }
    auto names = [&](const std::string& other) {
        std::string prefix = upper(trimmed(other)) + ".";
        return d.key.find(prefix) != std::string::npos ||
               d.filter.find(prefix) != std::string::npos;
    };
    const std::uint32_t rmAt = rm.eof() ? 0 : rm.recno();
    auto relate = [&](engine::WorkArea& rel) -> engine::Result<bool> {
        std::string f1 = upper(trimmed(fieldText(rel, "FILE1")));
        std::string f2 = upper(trimmed(fieldText(rel, "FILE2")));
        bool fromFirst = f1 == name && names(f2);
        bool fromSecond = !fromFirst && f2 == name && names(f1) && fieldNumber(rel, "TYPE") == 0;
        if (!fromFirst && !fromSecond) return true;
        const std::string other = fromFirst ? f2 : f1;
        const std::string otherIndex(trimmed(fieldText(rel, fromFirst ? "INDEX2" : "INDEX1")));
        const std::string otherTag(trimmed(fieldText(rel, fromFirst ? "TAG2" : "TAG1")));
        if (!usableName(other) || (!otherIndex.empty() && !usableName(otherIndex))) {
            out.failed = true;
            return true;
        }
        Related entry;
        std::string otherAlias;
        if (fmOrdered.ok() && seekKey(fm, "FILE", other)) {
            otherAlias = trimmed(fieldText(fm, "ALIAS"));
        }
        if (otherAlias.empty()) otherAlias = other;
        entry.alias = otherAlias;
        engine::WorkArea* area = session.findAlias(otherAlias);
        entry.wasOpen = area != nullptr;
        const std::string otherDir = GetDirec(m_ws, other);
        if (!area) {
            // A related table that does not open is a run-time error of its own.
            engine::Result<engine::WorkArea*> o =
                engine::Status::fail(engine::err::kFileNotFound, other);
            const std::string* copy = nullptr;
            if (m_aside) {
                auto it = m_aside->staged->find(other);
                if (it != m_aside->staged->end()) copy = &it->second;
            }
            if (copy) {
                engine::UseOptions use;
                use.alias = otherAlias;
                use.exclusive = 0;
                use.area = -1;
                if (!KES_RUN(r, o = session.use(*copy, use))) return false;
            } else if (otherDir != kDirectoryError &&
                       !KES_RUN(r,
                                o = m_ws.open(other, otherAlias, -1, std::string_view(otherDir)))) {
                return false;
            }
            if (!o) {
                out.failed = true;
                return true;
            }
            area = *o;
        }
        entry.area = area->number();
        entry.filter = area->filterText();
        area->clearFilter();
        engine::Status ordered;
        if (otherTag.empty()) {
            ordered = ops::setOrderSingle(*area, m_ws.native(otherDir + otherIndex + ".IDX"));
        } else if (otherIndex.empty() || upper(otherIndex) == other) {
            ordered = ops::setOrderTag(*area, otherTag);
        } else {
            ordered =
                ops::setOrderTag(*area, otherTag, m_ws.native(otherDir + otherIndex + ".CDX"));
        }
        if (!ordered.ok()) out.failed = true;
        std::string expr =
            fromFirst ? std::string(trimmed(fieldText(rel, "EXPRESSION"))) : ops::orderKey(*area);
        out.requests.push_back({expr, area->number()});
        out.related.push_back(std::move(entry));
        return true;
    };
    const bool scanned = KES_RUN(r, rm.scan({}, relate));
    Reposn(m_ws, rmAt, std::string("RELATION"));
    (void)ops::restoreOrder(fm, fmOrder);
    (void)session.select(table.number());
    if (!scanned) return false;
    if (!ops::setRelations(table, out.requests).ok()) out.failed = true;
    return true;
}

void Reindexer::letRelatedGo(engine::WorkArea& table, const Relations& relations) {
    engine::Session& session = m_ws.session;
    (void)ops::setRelations(table, {});
    for (const Related& rel : relations.related) {
        engine::WorkArea& area = session.area(rel.area);
        if (rel.wasOpen) {
            if (!rel.filter.empty()) (void)ops::setFilterText(area, rel.filter);
        } else {
            (void)session.closeArea(rel.area);
        }
    }
}

bool Reindexer::buildIndex(errors::Routine& r, const Definition& d, const std::string& name,
                           engine::WorkArea& table) {
    engine::Session& session = m_ws.session;
    const int tableCodepage = table.table().codepage();
    const std::string collateBefore = session.settings().collate;
    if (session.settings().codepage != 0 && tableCodepage != 0) {
        session.settings().collate = d.collate;
    }
    ops::IndexRequest req;
    req.key = d.key;
    req.forExpr = d.filter;
    req.descending = d.descend;
    req.unique = d.unique;
    req.tag = d.tag;
    if (d.tag.empty()) {
        req.target = ops::IndexRequest::Target::Single;
        req.file = d.targets.front();
    } else if (upper(d.indfile) == name) {
        req.target = ops::IndexRequest::Target::StructuralTag;
    } else {
        req.target = ops::IndexRequest::Target::CompoundTag;
        req.file = d.targets.front();
    }
    bool done = true;
    if (m_verify) {
        verifyDefinition(table, req);
    } else {
        const bool talkBefore = session.settings().talk;
        session.settings().talk = true;
        // A build that fails (a full disk, a damaged record) is a run-time error. Whatever the
        // answer, the table's other definitions are not tried: it keeps its old index.
        engine::Status built;
        const bool going = KES_RUN(r, built = ops::indexOn(table, req));
        session.settings().talk = talkBefore;
        done = going && built.ok();
    }
    if (session.settings().codepage != 0) session.settings().collate = collateBefore;
    return done;
}

bool Reindexer::buildDefinitions(errors::Routine& r, std::string_view file, const std::string& dir,
                                 const std::string& alias, IndexFiles& files) {
    engine::Session& session = m_ws.session;
    engine::WorkArea& im = *session.findAlias("INDXMAST");
    engine::WorkArea* table = session.findAlias(alias);
    if (!table) return false;
    const std::string name = upper(trimmed(file));

    std::vector<std::uint32_t> rows;
    if (!definitionRows(r, name, rows)) return false;
    const int total = static_cast<int>(rows.size());
    int n = 1;
    session.setTalkSink([this](std::string_view line) { m_window->talk(line); });

    for (std::uint32_t row : rows) {
        engine::Status moved;
        if (!KES_RUN(r, moved = im.go(row))) return false;
        if (!moved.ok()) continue;
        m_window->write(1, 1, "Index " + rightAligned(n, 3) + " of " + rightAligned(total, 3));
        m_window->write(2, 0, rightAligned(table->table().recordCount(), 9) + "   records total ");

        Definition d = readDefinition(im);
        // Built aside, the structural index is the replacement's own.
        if (m_aside && upper(d.indfile) == name) continue;
        if (!usableName(d.indfile) || (!d.tag.empty() && !isIdentifier(d.tag))) {
            inform("The index " + d.tag + " of " + name + " is invalid.");
            continue;
        }
        d.targets = oldFiles(d, name, dir);
        if (m_aside) stageAside(d.targets);
        // The old files of this definition's names make way for the new ones (a single-index
        // definition's namesakes at once, a compound file right before its first tag is built);
        // one that cannot be moved is reported and never written into.
        if (d.tag.empty() && !makeWay(d, name, files)) continue;

        Relations relations;
        if (!relateTables(r, d, name, *table, relations)) {
            letRelatedGo(*table, relations);
            return false;
        }
        bool failed = false;
        const bool valid = !relations.failed && ops::expressionValid(*table, d.key) &&
                           (d.filter.empty() || ops::expressionValid(*table, d.filter));
        if (valid && !d.tag.empty() && !makeWay(d, name, files)) {
            // Reported; the definition is skipped.
        } else if (valid) {
            failed = !buildIndex(r, d, name, *table);
            ++n;
        } else {
            inform("The index " + d.tag + " of " + name + " is invalid.");
        }
        letRelatedGo(*table, relations);
        if (failed) return false;
    }
    return true;
}

}  // namespace utility
