#include "utility/core/reindex.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <vector>

#include "engine/io/file.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "platform/message_service.h"
#include "utility/core/dictionary.h"
#include "utility/core/engine_ops.h"
#include "utility/core/product_path.h"
#include "utility/core/text.h"

namespace utility {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDictionaryTables[] = {"DATADICT", "FILEMAST", "INDXMAST", "RELATION",
                                             "ALSMAST",  "LISTMAST", "DDVIEWS"};
constexpr int kTableFlagsOffset = 28;  // DBF header: table flags; bit 0 = structural index

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

std::string fieldText(engine::WorkArea& area, const char* field) {
    engine::Result<engine::Value> v = area.table().value(field);
    return v && v->type == engine::ValueType::Character ? v->text : std::string();
}
bool fieldBool(engine::WorkArea& area, const char* field) {
    engine::Result<engine::Value> v = area.table().value(field);
    return v && v->type == engine::ValueType::Logical && v->asBool();
}
double fieldNumber(engine::WorkArea& area, const char* field) {
    engine::Result<engine::Value> v = area.table().value(field);
    return v && v->isNumeric() ? v->asDouble() : 0.0;
}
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

// Deletes the file NATIVE_PATH names, in whatever case it exists.
void deleteMatching(const std::string& nativePath) {
    std::error_code ec;
    while (std::optional<std::string> found = findExisting(nativePath)) {
        if (!fs::remove(*found, ec) || ec) break;
    }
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

}  // namespace

bool isDictionaryTable(std::string_view file) {
    std::string f = upper(trimmed(file));
    for (const char* t : kDictionaryTables) {
        if (f == t) return true;
    }
    return false;
}

Reindexer::Reindexer(Workspace& ws, Permission permission, ProgressFactory progress)
    : m_ws(ws), m_permission(std::move(permission)), m_progressFactory(std::move(progress)) {}

void Reindexer::inform(const std::string& text) {
    platform::messageService().messageBox(q(text), static_cast<int>(platform::Icon::Information),
                                          q(m_ws.caption));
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

void Reindexer::Reindex() {
    engine::Session& session = m_ws.session;
    (void)session.closeAll();
    engine::Settings& s = session.settings();
    cReindexExact = s.exact ? "ON" : "OFF";
    s.exact = false;
    cReindexDeleted = s.deleted ? "ON" : "OFF";
    s.deleted = true;
    cReindexUnique = s.unique ? "ON" : "OFF";
    s.unique = false;

    engine::Result<engine::WorkArea*> relation = m_ws.open("RELATION");
    engine::Result<engine::WorkArea*> indxmast = m_ws.open("INDXMAST");
    engine::Result<engine::WorkArea*> filemast = m_ws.open("FILEMAST");
    for (auto* r : {&relation, &indxmast, &filemast}) {
        if (!r->ok()) {
            inform(r->error().message);
            ReindexDisplay();
            ReindexCleanup();
            return;
        }
    }
    (void)ops::setOrderTag(**indxmast, "FILE");
    (void)ops::setOrderTag(**filemast, "DESCRIP");
    ReindexDisplay();

    // The candidates: one row per distinct description, by description.
    struct Candidate {
        std::string descrip, file, runDir;
    };
    std::vector<Candidate> candidates;
    engine::WorkArea& fm = **filemast;
    const std::size_t descripWidth = fieldWidth(fm, "DESCRIP");
    (void)fm.scan({}, [&](engine::WorkArea& a) -> engine::Result<bool> {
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
    });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.descrip < b.descrip; });

    if (candidates.empty()) {
        platform::messageService().messageBox(q("There are no files to reindex."),
                                              static_cast<int>(platform::Icon::Exclamation),
                                              q(m_ws.caption));
        ReindexCleanup();
        return;
    }

    // The work list: candidates whose table file exists, exactly once.
    std::string workList;
    for (const Candidate& c : candidates) {
        if (!usableName(c.file)) {
            inform("The table name " + std::string(trimmed(c.file)) +
                   " is not valid. File not reindexed.");
            continue;
        }
        std::string dir = resolveRunDir(m_ws.names, c.runDir).value_or("");
        std::string path = joinProductPath(dir, std::string(trimmed(c.file)) + ".DBF");
        engine::Result<std::string> native = toNativePath(path, m_ws.drives, m_ws.home);
        if (!native || countMatches(*native) != 1) continue;
        if (!workList.empty()) workList += ',';
        workList += c.file;
    }

    // The processing order: opening order, then description, through a temporary index.
    std::string tempIndex =
        (fs::path(m_ws.home.empty() ? "." : m_ws.home) / (uniqueName() + ".IDX")).string();
    ops::IndexRequest order;
    order.target = ops::IndexRequest::Target::Single;
    order.file = tempIndex;
    order.key = "STR(OPEN_ORDER,2)+DESCRIP";
    order.forExpr = "FILE $ \"" + workList + "\"";
    bool talk = s.talk;
    s.talk = false;
    engine::Status built = workList.empty() ? engine::Status() : ops::indexOn(fm, order);
    s.talk = talk;

    std::vector<std::uint32_t> rows;
    if (workList.empty()) {
        // Nothing to do.
    } else if (built.ok()) {
        (void)fm.goTop();
        while (!fm.eof()) {
            rows.push_back(fm.recno());
            if (!fm.skip(1).ok()) break;
        }
    } else {
        inform(built.error().message);
    }

    for (std::uint32_t at : rows) {
        if (built.ok()) (void)ops::setOrderSingle(fm, tempIndex);
        if (!fm.go(at).ok()) continue;
        ReindexIndividualFile(fieldText(fm, "FILE"));
    }
    (void)ops::closeIndexes(fm);
    std::error_code ec;
    fs::remove(tempIndex, ec);
    ReindexCleanup();
}

struct Reindexer::Related {
    std::string alias;
    int area = 0;
    bool wasOpen = false;
    std::string filter;  // the filter before, as text ("" = none)
};

void Reindexer::ReindexIndividualFile(std::string_view tcFile) {
    if (isDictionaryTable(tcFile)) return;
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
        (void)ops::setOrderTag(fm, "FILE");
        if (!seekKey(fm, "FILE", name)) (void)fm.moveTo(fm.table().recordCount() + 1, true);
        (void)ops::restoreOrder(fm, fmOrder);
    }
    const bool found = !fm.eof();
    const std::string dir = GetDirec(m_ws, name);
    std::string alias = found ? std::string(trimmed(fieldText(fm, "ALIAS"))) : std::string();
    if (alias.empty()) alias = name;
    std::string descrip = found ? std::string(trimmed(fieldText(fm, "DESCRIP"))) : std::string();
    if (descrip.empty()) descrip = name;
    const bool wasOpen = session.findAlias(alias) != nullptr;

    if (!found) {
        inform(name + " was not found in the data dictionary. File not reindexed.");
        putBack();
        return;
    }
    if (!usableName(name)) {
        inform("The table name " + name + " is not valid. File not reindexed.");
        putBack();
        return;
    }
    std::optional<std::string> dbf;
    if (dir != kDirectoryError) dbf = m_ws.findTable(name + ".DBF", dir);
    if (!dbf) {
        putBack();
        return;
    }
    if (engine::WorkArea* open = session.findAlias(alias)) (void)session.closeArea(open->number());

    // The file must be readable, and writable by this program alone.
    if (int code = engine::io::probeOpen(*dbf, false); code != 0) {
        const char* reason = code == 3    ? " - no file handles available."
                             : code == 5  ? " - access denied."
                             : code == 8  ? " - out of memory."
                             : code == 31 ? " - could not open table."
                                          : "";
        inform("The " + descrip + " table could not be reindexed" + reason);
        putBack();
        return;
    }
    {
        // The open-mode lock is held while the flag is written, so no other program can open the
        // table between the test and the write (asking tableInUseElsewhere first would leave
        // that moment open).
        engine::Result<engine::io::File> file =
            engine::io::File::open(*dbf, engine::io::Access::ReadWrite);
        engine::Result<bool> alone =
            file ? engine::tryOpenModeLock(*file, true) : engine::Result<bool>(false);
        engine::Result<std::uint8_t> flags =
            file && alone.ok() && *alone ? file->readByte(kTableFlagsOffset)
                                         : engine::Result<std::uint8_t>(engine::Status::fail(
                                               engine::err::kFileInUseByAnother, name));
        if (!flags || !file->writeByte(kTableFlagsOffset, *flags & 0xFE).ok()) {
            inform(descrip + " could not be opened exclusively, so it cannot be reindexed.");
            putBack();
            return;
        }
        if (alone.ok() && *alone) engine::releaseOpenModeLock(*file);
    }

    engine::WorkArea& im = *imp;
    engine::WorkArea& rm = *rmp;
    const std::uint32_t imRecord = im.eof() ? 0 : im.recno();
    const std::uint32_t rmRecord = rm.eof() ? 0 : rm.recno();

    m_window->show();
    m_window->clear();
    const std::string heading = "Reindexing " + descrip + " ...";
    m_window->write(0, 1, heading);

    const std::string savedCollate = session.settings().collate;
    engine::UseOptions use;
    use.alias = alias;
    use.exclusive = 1;
    use.area = -1;
    engine::Result<engine::WorkArea*> opened = session.use(*dbf, use);
    if (!opened) {
        inform("The " + descrip + " table could not be reindexed - " +
               runtimeMessage(opened.error()));
    } else {
        m_window->write(0, 1, heading);
        m_window->clear(1);
        buildDefinitions(name, dir, alias, descrip);
        if (engine::WorkArea* t = session.findAlias(alias)) (void)session.select(t->number());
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

void Reindexer::buildDefinitions(std::string_view file, const std::string& dir,
                                 const std::string& alias, const std::string& descrip) {
    engine::Session& session = m_ws.session;
    engine::WorkArea& fm = *session.findAlias("FILEMAST");
    engine::WorkArea& im = *session.findAlias("INDXMAST");
    engine::WorkArea& rm = *session.findAlias("RELATION");
    engine::WorkArea* table = session.findAlias(alias);
    if (!table) return;
    const std::string name = upper(trimmed(file));

    deleteMatching(m_ws.native(dir + name + ".CDX"));

    // The definitions of this table, in the order of INDXMAST's FILE tag.
    (void)ops::setOrderTag(im, "FILE");
    std::vector<std::uint32_t> rows;
    if (seekKey(im, "FILE", name)) {
        while (!im.eof() && upper(trimmed(fieldText(im, "FILE"))) == name) {
            rows.push_back(im.recno());
            if (!im.skip(1).ok()) break;
        }
    }
    const int total = static_cast<int>(rows.size());
    int n = 1;
    session.setTalkSink([this](std::string_view line) { m_window->talk(line); });

    for (std::uint32_t row : rows) {
        if (!im.go(row).ok()) continue;
        m_window->write(1, 1, "Index " + rightAligned(n, 3) + " of " + rightAligned(total, 3));
        m_window->write(2, 0, rightAligned(table->table().recordCount(), 9) + "   records total ");

        const std::string indfile(trimmed(fieldText(im, "INDFILE")));
        const std::string key = upper(trimmed(fieldText(im, "EXPRESSION")));
        const std::string filter = upper(trimmed(fieldText(im, "FOREXPR")));
        const std::string tag(trimmed(fieldText(im, "TAG")));
        std::string collate(trimmed(fieldText(im, "COLLATE")));
        if (collate.empty()) collate = "MACHINE";
        const bool descend = fieldBool(im, "DESCEND");
        const bool unique = fieldBool(im, "UNIQUE");

        if (!usableName(indfile) || (!tag.empty() && !isIdentifier(tag))) {
            inform("The index " + tag + " of " + name + " is invalid.");
            continue;
        }
        if (tag.empty()) {
            deleteMatching(m_ws.native(dir + indfile + ".IDX"));
            deleteMatching(m_ws.native(dir + indfile + ".CDX"));
        }

        // Related tables whose fields the key or the filter names.
        std::vector<Related> related;
        std::vector<ops::RelationRequest> relations;
        // A related table that cannot be opened or ordered would give every record the key of
        // one related row; such a definition is reported as invalid instead.
        bool relationFailed = false;
        const ops::OrderState fmOrder = ops::saveOrder(fm);
        (void)ops::setOrderTag(fm, "FILE");
        auto names = [&](const std::string& other) {
            std::string prefix = upper(trimmed(other)) + ".";
            return key.find(prefix) != std::string::npos ||
                   filter.find(prefix) != std::string::npos;
        };
        const std::uint32_t rmAt = rm.eof() ? 0 : rm.recno();
        (void)rm.scan({}, [&](engine::WorkArea& r) -> engine::Result<bool> {
            std::string f1 = upper(trimmed(fieldText(r, "FILE1")));
            std::string f2 = upper(trimmed(fieldText(r, "FILE2")));
            bool fromFirst = f1 == name && names(f2);
            bool fromSecond = !fromFirst && f2 == name && names(f1) && fieldNumber(r, "TYPE") == 0;
            if (!fromFirst && !fromSecond) return true;
            const std::string other = fromFirst ? f2 : f1;
            const std::string otherIndex(trimmed(fieldText(r, fromFirst ? "INDEX2" : "INDEX1")));
            const std::string otherTag(trimmed(fieldText(r, fromFirst ? "TAG2" : "TAG1")));
            if (!usableName(other) || (!otherIndex.empty() && !usableName(otherIndex))) {
                relationFailed = true;
                return true;
            }
            Related rel;
            std::string otherAlias;
            if (seekKey(fm, "FILE", other)) otherAlias = trimmed(fieldText(fm, "ALIAS"));
            if (otherAlias.empty()) otherAlias = other;
            rel.alias = otherAlias;
            engine::WorkArea* area = session.findAlias(otherAlias);
            rel.wasOpen = area != nullptr;
            const std::string otherDir = GetDirec(m_ws, other);
            if (!area) {
                engine::Result<engine::WorkArea*> o =
                    otherDir == kDirectoryError
                        ? engine::Result<engine::WorkArea*>(
                              engine::makeError(engine::err::kFileNotFound, other))
                        : m_ws.open(other, otherAlias, -1, std::string_view(otherDir));
                if (!o) {
                    relationFailed = true;
                    return true;
                }
                area = *o;
            }
            rel.area = area->number();
            rel.filter = area->filterText();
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
            if (!ordered.ok()) relationFailed = true;
            std::string expr =
                fromFirst ? std::string(trimmed(fieldText(r, "EXPRESSION"))) : ops::orderKey(*area);
            relations.push_back({expr, area->number()});
            related.push_back(std::move(rel));
            return true;
        });
        Reposn(m_ws, rmAt, std::string("RELATION"));
        (void)ops::restoreOrder(fm, fmOrder);
        (void)session.select(table->number());
        if (!ops::setRelations(*table, relations).ok()) relationFailed = true;

        if (!relationFailed && ops::expressionValid(*table, key) &&
            (filter.empty() || ops::expressionValid(*table, filter))) {
            const int tableCodepage = table->table().codepage();
            const std::string collateBefore = session.settings().collate;
            if (session.settings().codepage != 0 && tableCodepage != 0) {
                session.settings().collate = collate;
            }
            ops::IndexRequest req;
            req.key = key;
            req.forExpr = filter;
            req.descending = descend;
            req.unique = unique;
            req.tag = tag;
            if (tag.empty()) {
                req.target = ops::IndexRequest::Target::Single;
                req.file = m_ws.native(dir + indfile + ".IDX");
            } else if (upper(indfile) == name) {
                req.target = ops::IndexRequest::Target::StructuralTag;
            } else {
                req.target = ops::IndexRequest::Target::CompoundTag;
                req.file = m_ws.native(dir + indfile + ".CDX");
            }
            const bool talkBefore = session.settings().talk;
            session.settings().talk = true;
            engine::Status s = ops::indexOn(*table, req);
            session.settings().talk = talkBefore;
            if (!s.ok()) {
                inform("The " + descrip + " table could not be reindexed - " +
                       runtimeMessage(s.error()));
            }
            ++n;
            if (session.settings().codepage != 0) session.settings().collate = collateBefore;
        } else {
            inform("The index " + tag + " of " + name + " is invalid.");
        }
        (void)ops::setRelations(*table, {});
        for (const Related& rel : related) {
            engine::WorkArea& area = session.area(rel.area);
            if (rel.wasOpen) {
                if (!rel.filter.empty()) (void)ops::setFilterText(area, rel.filter);
            } else {
                (void)session.closeArea(rel.area);
            }
        }
    }
}

}  // namespace utility
