// The check of every table and tag the data dictionary names, without changing anything: each
// table's file by the engine's check (header, record count against the file's size, memo
// pointers), opened shared and read only; each INDXMAST definition against the tag of its name
// (expression, FOR, direction, uniqueness) and that tag against the records, with the related
// tables a key names positioned as the rebuild positions them (buildDefinitions in its checking
// mode, which moves and builds nothing).
#include <QString>
#include <algorithm>
#include <filesystem>

#include "engine/dbf/check.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "statements/routine.h"
#include "utility/core/dictionary.h"
#include "utility/core/engine_ops.h"
#include "utility/core/field_read.h"
#include "utility/core/product_path.h"
#include "utility/core/reindex.h"
#include "utility/core/text.h"

namespace utility {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

void Reindexer::verifyDefinition(engine::WorkArea& area, const ops::IndexRequest& req) {
    using Target = ops::IndexRequest::Target;
    const std::string file =
        req.target == Target::StructuralTag ? m_verify->structural : fileName(req.file);
    const std::string tagName = req.target == Target::Single ? upper(file) : upper(req.tag);
    auto sameFile = [](const std::string& a, const std::string& b) {
        return upper(fileName(a)) == upper(fileName(b));
    };
    if (req.target != Target::StructuralTag) {
        std::optional<std::string> found = findExisting(req.file);
        if (!found) return m_verify->note(file, "the index file is missing");
        std::vector<engine::index::TagInfo> open = engine::index::tagList(area);
        if (std::none_of(open.begin(), open.end(), [&](const engine::index::TagInfo& t) {
                return sameFile(t.file, *found);
            })) {
            engine::Status opened = engine::index::openIndex(area, *found);
            if (!opened.ok()) return m_verify->note(file, opened.error().message);
        }
    }
    const std::vector<engine::index::TagInfo> tags = engine::index::tagList(area);
    int n = -1;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const engine::index::TagInfo& t = tags[i];
        const bool fileMatches = req.target == Target::StructuralTag
                                     ? t.structural
                                     : !t.structural && sameFile(t.file, req.file);
        if (fileMatches && (req.target == Target::Single || upper(t.name) == tagName)) {
            n = static_cast<int>(i);
            break;
        }
    }
    if (n < 0) return m_verify->note(file, "tag " + tagName + " is missing");
    const engine::index::TagInfo& t = tags[static_cast<std::size_t>(n)];
    const std::string what = req.target == Target::Single ? "index" : "tag " + tagName;
    auto differs = [&](const std::string& property, const std::string& has,
                       const std::string& wanted) {
        m_verify->note(file, what + ": " + property + " is " + has + ", INDXMAST has " + wanted);
    };
    const std::string key = upper(trimmed(t.key));
    const std::string forExpr = upper(trimmed(t.forExpr));
    if (key != req.key) differs("the expression", quoted(key), quoted(req.key));
    if (forExpr != req.forExpr) differs("the FOR condition", quoted(forExpr), quoted(req.forExpr));
    if (t.descending != req.descending) {
        differs("the order", t.descending ? "descending" : "ascending",
                req.descending ? "descending" : "ascending");
    }
    if (t.unique != req.unique) {
        differs("uniqueness", t.unique ? "UNIQUE" : "not UNIQUE",
                req.unique ? "UNIQUE" : "not UNIQUE");
    }
    engine::Status checked = engine::index::verifyTag(area, n);
    if (!checked.ok()) m_verify->note(file, checked.error().message);
}

std::vector<std::string> Reindexer::Verify() {
    std::vector<std::string> problems;
    errors::Routine r = m_routines.method(QStringLiteral("VerifyFiles"));
    engine::Session& session = m_ws.session;
    if (!KES_RUN(r, session.closeAll())) return problems;
    saveSettings();
    auto stop = [&] {
        if (!m_window) ReindexDisplay();
        ReindexCleanup();
    };
    engine::WorkArea* fm = openDictionary(r);
    if (!fm) {
        stop();
        return problems;
    }
    ReindexDisplay();

    // The tables in record order, each once.
    struct Named {
        std::string file, alias;
    };
    std::vector<Named> tables;
    engine::Table& ft = fm->table();
    for (std::uint32_t at = 1; at <= ft.recordCount(); ++at) {
        if (!ft.goTo(at).ok() || ft.isDeleted()) continue;
        const std::string file = upper(trimmed(fieldText(*fm, "FILE")));
        if (file.empty()) continue;
        if (std::any_of(tables.begin(), tables.end(),
                        [&](const Named& n) { return n.file == file; }))
            continue;
        std::string alias = upper(trimmed(fieldText(*fm, "ALIAS")));
        tables.push_back({file, alias.empty() ? file : alias});
    }

    for (const Named& named : tables) {
        if (r.abandoned()) break;
        const std::string dbfName = named.file + ".DBF";
        if (!isPlainName(named.file)) {
            problems.push_back(named.file + ", " + dbfName + ": the name leaves its directory");
            continue;
        }
        const std::string dir = GetDirec(m_ws, named.file);
        if (r.abandoned()) break;
        std::optional<std::string> dbf;
        if (dir != kDirectoryError) dbf = m_ws.findTable(dbfName, dir);
        if (!dbf) {
            problems.push_back(named.file + ", " + dbfName + ": the table file is missing");
            continue;
        }
        engine::Result<engine::dbf::CheckReport> report = engine::dbf::checkTable(*dbf);
        if (!report) {
            problems.push_back(named.file + ", " + fileName(*dbf) + ": " + report.error().message);
            continue;
        }
        for (const std::string& p : report->problems)
            problems.push_back(named.file + ", " + fileName(*dbf) + ": " + p);
        if (!report->problems.empty() || isDictionaryTable(named.file)) continue;

        // Opened shared and read only under its alias, as the definitions name it.
        if (engine::WorkArea* open = session.findAlias(named.alias))
            (void)session.closeArea(open->number());
        engine::UseOptions use;
        use.alias = named.alias;
        use.exclusive = 0;
        use.readOnly = true;
        use.area = -1;
        engine::Result<engine::WorkArea*> opened = session.use(*dbf, use);
        const std::string structural = fs::path(*dbf).stem().string() + ".CDX";
        if (!opened) {
            problems.push_back(named.file + ", " + structural + ": " + opened.error().message);
            continue;
        }
        Checking checking{named.file, structural, &problems};
        m_verify = &checking;
        checkDefinitions(r, named.file, dir, named.alias);
        m_verify = nullptr;
        if (engine::WorkArea* open = session.findAlias(named.alias))
            (void)session.closeArea(open->number());
    }
    session.setTalkSink({});
    ReindexCleanup();
    return problems;
}

}  // namespace utility
