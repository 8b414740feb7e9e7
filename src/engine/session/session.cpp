#include "engine/session/session.h"

#include <algorithm>
#include <cctype>

#include "engine/base/ascii.h"
#include "engine/io/fs.h"

namespace engine {
namespace {

// Registered at start-up, before sessions open tables, from the one thread that uses them.
struct OpenHooks {
    // Keyed by a rising id, so hooks run in the order they were added.
    std::map<int, OpenHook> hooks;
    int next = 1;
};

OpenHooks& openHooks() {
    // Built on first use, so a hook can be added during static initialisation.
    static OpenHooks hooks;
    return hooks;
}

// "name", 'name', [name] and Windows separators as a path on this system.
std::string cleanName(std::string_view name) {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Strips one matching pair only. The length test keeps a lone quote from counting as both
    // ends, and blanks inside the quotes stay.
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') ||
                             (name.front() == '\'' && name.back() == '\'') ||
                             (name.front() == '[' && name.back() == ']'))) {
        name = name.substr(1, name.size() - 2);
    }
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace

Session::Session(Kind kind) { m_settings.exclusive = kind == Kind::Default; }

// Closing also clears away the cursors' temporary directories. A destructor has no way to report
// the status.
Session::~Session() { (void)closeAll(); }

void Session::talk(std::string_view line) const {
    if (m_settings.talk && m_talk) m_talk(line);
}

WorkArea& Session::current() { return area(m_selected); }

// Areas are held by pointer and are not erased when closed, so a WorkArea reference stays good
// until the session ends, even as other areas are added.
WorkArea& Session::area(int n) {
    auto it = m_areas.find(n);
    if (it == m_areas.end()) it = m_areas.emplace(n, std::make_unique<WorkArea>(*this, n)).first;
    return *it->second;
}

Status Session::select(int n) {
    // With every area taken freeArea() gives 0, which the range check below turns into an error.
    if (n == 0) n = freeArea();
    if (n < 1 || n > kMaxAreas)
        return makeErrorDetail(err::kInvalidArgument, std::to_string(n), "work area out of range");
    m_selected = n;
    return {};
}

Status Session::select(std::string_view aliasOrNumber) {
    Result<WorkArea*> a = resolveArea(aliasOrNumber);
    if (!a) return a.status();
    m_selected = (*a)->number();
    return {};
}

int Session::freeArea() const {
    for (int n = 1; n <= kMaxAreas; ++n) {
        auto it = m_areas.find(n);
        // A number that was never asked for has no entry yet and counts as free.
        if (it == m_areas.end() || !it->second->used()) return n;
    }
    return 0;
}

WorkArea* Session::findAlias(std::string_view alias) {
    for (auto& [n, a] : m_areas)
        if (a->used() && equalsNoCase(a->alias(), alias)) return a.get();
    return nullptr;
}

// An open alias wins over a letter or number: with a table open as B in area 5, "B" means area 5,
// otherwise area 2. "W11" and "11" both give 11. The area returned for a letter or number may have
// no table open, so callers check used().
Result<WorkArea*> Session::resolveArea(std::string_view text) {
    std::string name = upperAscii(cleanName(text));
    if (WorkArea* a = findAlias(name)) return a;
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'J') return &area(name[0] - 'A' + 1);
    auto number = [](std::string_view digits) {
        // Five digits cover the highest area number and keep the sum below from overflowing an
        // int.
        if (digits.empty() || digits.size() > 5) return -1;
        int v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    int n = -1;
    if (name.size() > 1 && name[0] == 'W') n = number(std::string_view(name).substr(1));
    if (n < 0) n = number(name);
    if (n >= 1 && n <= kMaxAreas) return &area(n);
    return makeError(err::kAliasNotFound, name);
}

std::vector<WorkArea*> Session::usedAreas() {
    std::vector<WorkArea*> out;
    for (auto& [n, a] : m_areas)
        if (a->used()) out.push_back(a.get());
    return out;
}

bool Session::isValidAlias(std::string_view alias) {
    if (alias.empty() || alias.size() > 254) return false;
    // Refusing a leading digit keeps aliases apart from area numbers in resolveArea().
    if (!(std::isalpha(static_cast<unsigned char>(alias[0])) || alias[0] == '_')) return false;
    for (char c : alias)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Area 3 gives "C" and area 12 gives "W12"; if "C" is taken, "C_1" is tried, then "C_2" and so on.
std::string Session::generatedAlias(int n) const {
    std::string base(1, n <= 10 ? static_cast<char>('A' + n - 1) : 'W');
    if (n > 10) base += std::to_string(n);
    std::string alias = base;
    for (int k = 1; const_cast<Session*>(this)->findAlias(alias) != nullptr; ++k) {
        alias = base;
        alias += '_';
        alias += std::to_string(k);
    }
    return alias;
}

Result<std::string> Session::resolveTablePath(std::string_view nameIn) const {
    std::string name = cleanName(nameIn);
    if (name.empty()) return makeError(err::kInvalidPath);
    if (io::extensionOf(name).empty()) name += ".dbf";
    bool hasDir = name.find('/') != std::string::npos;
    // The result is absolute, which lets use() recognise an open table by comparing path texts.
    auto tryPath = [](const std::string& p) -> std::string {
        std::string found = io::resolveNoCase(p);
        return found.empty() ? std::string() : io::absolutePath(found);
    };
    if (std::string p = tryPath(name); !p.empty()) return p;
    // A name with a directory part is tried only as given, never along the search path.
    if (!hasDir) {
        for (const std::string& dir : splitSearchPath(m_settings.path)) {
            std::string d = dir;
            std::replace(d.begin(), d.end(), '\\', '/');
            if (std::string p = tryPath(io::joinPath(d, name)); !p.empty()) return p;
        }
    }
    return makeError(err::kFileNotFound, cleanName(nameIn));
}

Result<WorkArea*> Session::use(std::string_view name, const UseOptions& options) {
    Result<std::string> path = resolveTablePath(name);
    if (!path) return path.status();
    // A full session makes freeArea() return 0, which fails the range check on the next line.
    int target = options.area == 0 ? m_selected : (options.area < 0 ? freeArea() : options.area);
    if (target < 1 || target > kMaxAreas) return makeError(err::kInvalidArgument);
    WorkArea& wa = area(target);
    // Has to come before the scan for open tables: otherwise opening a table again in its own area
    // would be refused as in use.
    if (wa.used()) KES_RETURN_IF_ERROR(closeArea(target));

    Table* sibling = nullptr;
    for (WorkArea* a : usedAreas()) {
        if (a->table().path() == *path) {
            if (!options.again) return makeError(err::kFileInUse, *path, target);
            sibling = &a->table();
        }
    }
    OpenMode mode;
    mode.exclusive = options.exclusive < 0 ? m_settings.exclusive : options.exclusive == 1;
    mode.readOnly = options.readOnly;
    if (sibling) {
        // Another handle of this process holds the file's open-mode lock already.
        mode.exclusive = sibling->exclusive();
        mode.again = true;
    }
    Result<std::unique_ptr<Table>> table = Table::open(*path, mode);
    if (!table) {
        Error e = table.error();
        e.workArea = target;
        return e;
    }
    // Two handles now work on one file, so both write through rather than hold back changes that
    // the other would not see.
    if (sibling) {
        KES_RETURN_IF_ERROR(sibling->setWriteThrough(true));
        KES_RETURN_IF_ERROR((*table)->setWriteThrough(true));
    }
    std::string alias = upperAscii(options.alias);
    if (!alias.empty()) {
        if (!isValidAlias(alias)) return makeErrorDetail(err::kInvalidArgument, alias, "alias");
        if (findAlias(alias)) return makeError(err::kAliasInUse, alias);
    } else {
        alias = (*table)->baseName();
        // A second handle always gets a generated alias here, so a table opened again in area 2
        // without a name becomes "B", or "B_1" if that is taken.
        if (!isValidAlias(alias) || findAlias(alias) || sibling) alias = generatedAlias(target);
    }
    wa.attach(std::move(*table), alias);
    // At level 2 the table starts with two journals, as if it had been open when both levels
    // began; rollback() compares this depth with the level.
    for (int level = 0; level < m_txnLevel; ++level) wa.table().beginJournal();
    // Works on a copy, so a hook that adds or removes hooks does not disturb the loop.
    std::vector<OpenHook> hooks;
    for (auto& [id, hook] : openHooks().hooks) hooks.push_back(hook);
    for (OpenHook& hook : hooks) {
        Status st = hook(wa);
        if (!st.ok()) {
            (void)wa.close();
            return st;
        }
    }
    // Comes after the hooks, so the first record is chosen with whatever they have set up for the
    // table.
    KES_RETURN_IF_ERROR(wa.goTop());
    return &wa;
}

Status Session::closeArea(int n) {
    auto it = m_areas.find(n);
    if (it == m_areas.end() || !it->second->used()) return {};
    // The path must be read while the table is still open.
    std::string dir = io::directoryOf(it->second->table().path());
    Status st = it->second->close();
    auto temp = std::find(m_tempDirs.begin(), m_tempDirs.end(), dir);
    // Only a directory that createCursor() recorded is removed; the directory of an ordinary table
    // is not in the list.
    if (temp != m_tempDirs.end()) {
        (void)io::removeTree(dir);
        m_tempDirs.erase(temp);
    }
    return st;
}

// Goes on after a failure and reports the first one. closeArea() leaves the map entries in place,
// so calling it inside this loop is sound.
Status Session::closeAll() {
    Status first;
    for (auto& [n, a] : m_areas) {
        Status st = closeArea(n);
        if (first.ok() && !st.ok()) first = st;
    }
    m_selected = 1;
    return first;
}

Result<WorkArea*> Session::createCursor(std::string_view aliasIn,
                                        std::span<const FieldSpec> fields) {
    std::string alias = upperAscii(aliasIn);
    if (!isValidAlias(alias)) return makeErrorDetail(err::kInvalidArgument, alias, "alias");
    if (findAlias(alias)) return makeError(err::kAliasInUse, alias);
    // A directory for each cursor lets sessions use the same alias without their files colliding.
    Result<std::string> dir = io::makeTempDirectory("kes-cursor-");
    if (!dir) return dir.status();
    CreateOptions options;
    options.deleteOnClose = true;
    Result<std::unique_ptr<Table>> table =
        Table::create(io::joinPath(*dir, alias + ".dbf"), fields, options);
    if (!table) {
        (void)io::removeTree(*dir);
        return table.status();
    }
    int n = freeArea();
    WorkArea& wa = area(n);
    wa.attach(std::move(*table), alias);
    // Recorded only after the table exists. closeArea() finds the entry by matching it against the
    // directory of the table's path, so the two texts must agree.
    m_tempDirs.push_back(*dir);
    for (int level = 0; level < m_txnLevel; ++level) wa.table().beginJournal();
    KES_RETURN_IF_ERROR(wa.goTop());
    return &wa;
}

int Session::addOpenHook(OpenHook hook) {
    OpenHooks& h = openHooks();
    // Ids are not used twice, so a stale id cannot remove a later hook.
    int id = h.next++;
    h.hooks.emplace(id, std::move(hook));
    return id;
}

void Session::removeOpenHook(int id) {
    OpenHooks& h = openHooks();
    h.hooks.erase(id);
}

Status Session::beginTransaction() {
    if (m_txnLevel >= 5) return makeError(err::kTransactionTooDeep);
    ++m_txnLevel;
    for (WorkArea* a : usedAreas()) a->table().beginJournal();
    return {};
}

Status Session::rollback() {
    if (m_txnLevel == 0) return {};
    Status first;
    for (WorkArea* a : usedAreas()) {
        // A table with fewer journals than the current level has nothing to undo at this level.
        if (a->table().journalDepth() < m_txnLevel) continue;
        Status st = a->table().rollbackJournal();
        (void)a->table().unlockAll();
        if (first.ok() && !st.ok()) first = st;
    }
    // The level drops even when a table failed to roll back, and the first error is returned.
    --m_txnLevel;
    return first;
}

Status Session::endTransaction() {
    if (m_txnLevel == 0) return {};
    Status first;
    for (WorkArea* a : usedAreas()) {
        if (a->table().journalDepth() < m_txnLevel) continue;
        Status st = a->table().endJournal();
        if (first.ok() && !st.ok()) first = st;
    }
    --m_txnLevel;
    if (m_txnLevel == 0)
        for (WorkArea* a : usedAreas()) (void)a->table().unlockAll();
    return first;
}

}  // namespace engine
