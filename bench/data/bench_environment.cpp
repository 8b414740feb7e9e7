// bench_environment [--companies N] [--dir DIR] [--rounds R] [--exclusive]
//
// Opens envFullDisplaySet (32 tables, 29 relations) on a sample installation of N companies
// (default 10,000) and walks Vy_udf from top to bottom with every relation following, reading
// on every step the key of each of the 29 related tables: company_id of the twenty company
// tables (and of the two more hung from Vy_udf), and the codes the eight tables hung from
// Vy_ci are found by. Side by side, SQLite runs the same 29 relations as one LEFT JOIN over the
// same rows (loaded untimed, every table indexed on the key it is found by) and reads the same
// columns, once in a file with SQLite's defaults and once in memory. Prints the opening time,
// the rates in companies per second, and the ratios engine / SQLite (goal: at least 1 against
// the file). Each side's best of R rounds (default 5) is reported. --exclusive runs only the
// engine's walk over tables opened exclusively (to profile its own work).
#include <sqlite3.h>

#include <QObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/data_environment.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/workspace_access.h"
#include "sample/catalogue.h"
#include "sample/directories.h"
#include "sample/installation.h"
#include "sqlite_copy.h"

namespace fs = std::filesystem;

namespace {

// The root and the tables related to it, directly or through Vy_ci: alias, table, the column
// read (the key the table is found by), and the parent's expression it is found by.
struct Joined {
    const char* alias;
    const char* table;
    const char* key;
    const char* parent;  // nullptr for the root
};
const Joined kJoined[] = {
    {"VY_UDF", "VY_UDF", "COMPANY_ID", nullptr},
    {"VY_BSA", "VY_BSA", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_BSQ", "VY_BSQ", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_CFA", "VY_CFA", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_CFQ", "VY_CFQ", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_CI", "VY_CI", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_EE", "VY_EE", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_GR", "VY_GR", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_ISA", "VY_ISA", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_ISQ", "VY_ISQ", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_MLT", "VY_MLT", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_PERC", "VY_PERC", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_PSD", "VY_PSD", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_PSDA", "VY_PSDA", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_PSDC", "VY_PSDC", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_PSDH", "VY_PSDH", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_PSDL", "VY_PSDL", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_PSDV", "VY_PSDV", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_RAT", "VY_RAT", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_VAL", "VY_VAL", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_DATE", "VY_DATE", "COMPANY_ID", "t0.COMPANY_ID"},
    {"VY_PSDD", "VY_PSDD", "COMPANY_ID", "t0.COMPANY_ID"},
    {"DRPS", "DRPS", "TICKER", "t5.TICKER"},
    {"VY_MGAVG", "VY_MGAVG", "INDCODE", "t5.IND_2_DIG"},
    {"VY_MGAV2", "VY_MGAV2", "INDCODE", "t5.IND_3_DIG"},
    {"VY_DOW", "VY_DOW", "DOW_CODE", "t5.DOW"},
    {"VY_SP", "VY_SP", "SP_CODE", "t5.SP"},
    {"VY_EXCHG", "VY_EXCHG", "EXCHG_CODE", "t5.EXCHANGE"},
    {"VY_MGDSC", "VY_MGDSC", "MG_CODE", "t5.IND_2_DIG"},
    {"MGDSC_2", "VY_MGDSC", "MG_CODE", "t5.IND_3_DIG"},
};
// Both sides read this many ids per row, which is what makes their matched counts comparable.
constexpr int kJoinedCount = sizeof(kJoined) / sizeof(kJoined[0]);

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A negative time means no round was completed. The opening and walking times are minimums taken
// separately, so they can come from different rounds.
struct EngineResult {
    double openMs = -1;
    double walkMs = -1;
    long rows = 0;
    long matched = 0;  // company_id values read that were not empty
};

// EXCLUSIVE opens every table exclusively instead of shared: what the walk costs without the
// locks and disk reads that keep shared use consistent with other programs.
EngineResult runEngine(int rounds, bool exclusive) {
    EngineResult best;
    for (int round = 0; round < rounds; ++round) {
        engine::Session session(engine::Session::Kind::Private);
        session.settings().deleted = true;
        session.settings().exact = true;
        framework::WorkspaceScope scope(session);
        const auto openStart = std::chrono::steady_clock::now();
        std::unique_ptr<QObject> env(framework::createObject("envFullDisplaySet"));
        auto* de = qobject_cast<data::qelDataEnvironment*>(env.get());
        if (!de) return {};
        if (exclusive) {
            for (data::Cursor* c : de->cursorMembers()) c->setProperty("Exclusive", true);
        }
        de->OpenTables();
        const double openMs = msSince(openStart);
        if (session.usedAreas().size() != 32) {
            std::fprintf(stderr, "envFullDisplaySet opened %zu tables\n",
                         session.usedAreas().size());
            return {};
        }
        engine::WorkArea* root = session.findAlias("VY_UDF");
        // Each table is read through its work area, which a relation positions when read.
        std::vector<engine::WorkArea*> areas;
        std::vector<int> fields;
        for (const Joined& j : kJoined) {
            engine::WorkArea* a = session.findAlias(j.alias);
            if (!a) {
                std::fprintf(stderr, "%s is not open\n", j.alias);
                return {};
            }
            areas.push_back(a);
            fields.push_back(a->table().fieldIndex(j.key));
        }
        const auto walkStart = std::chrono::steady_clock::now();
        long rows = 0;
        long matched = 0;
        if (!root->goTop().ok()) return {};
        while (!root->eof()) {
            for (int i = 0; i < kJoinedCount; ++i) {
                const std::string_view id = areas[static_cast<std::size_t>(i)]->table().textView(
                    fields[static_cast<std::size_t>(i)]);
                if (!id.empty() && id.front() != ' ') ++matched;
            }
            ++rows;
            if (!root->skip(1).ok()) return {};
        }
        const double walkMs = msSince(walkStart);
        de->CloseTables();
        if (best.walkMs < 0 || walkMs < best.walkMs) {
            best.walkMs = walkMs;
            best.rows = rows;
            best.matched = matched;
        }
        if (best.openMs < 0 || openMs < best.openMs) best.openMs = openMs;
    }
    return best;
}

// The tables as they are in the installation, each indexed on the key it is found by.
bool loadSqlite(sqlite3* db, const std::string& home) {
    if (!bench::exec(db, "BEGIN")) return false;
    for (const Joined& j : kJoined) {
        if (std::strcmp(j.alias, j.table) != 0) continue;  // a second alias of a table
        const sample::TableDef* def = sample::productCatalogue().find(j.table);
        if (!def) return false;
        const fs::path path = fs::path(home) / def->directory() / (def->file + ".DBF");
        if (!bench::copyTable(db, path.string(), j.table, j.key)) return false;
    }
    return bench::exec(db, "COMMIT; ANALYZE");
}

struct SqliteResult {
    double ms = -1;
    long rows = 0;
    long matched = 0;
};

// DATABASE: ":memory:", or a file SQLite keeps with its defaults.
SqliteResult runSqlite(const std::string& home, int rounds, const std::string& database) {
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return {};
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
    if (!loadSqlite(db, home)) return {};
    std::string select = "SELECT t0.COMPANY_ID";
    std::string from = " FROM VY_UDF t0";
    for (int i = 1; i < kJoinedCount; ++i) {
        const std::string t = "t" + std::to_string(i);
        select.append(", ").append(t).append(".").append(kJoined[i].key);
        from.append(" LEFT JOIN ").append(kJoined[i].table).append(" ").append(t).append(" ON ");
        from.append(t).append(".").append(kJoined[i].key).append(" = ").append(kJoined[i].parent);
    }
    const std::string sql = select + from + " ORDER BY t0.COMPANY_ID";
    SqliteResult best;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
            return {};
        }
        long rows = 0;
        long matched = 0;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int i = 0; i < kJoinedCount; ++i) {
                const unsigned char* id = sqlite3_column_text(stmt, i);
                if (id && *id) ++matched;
            }
            ++rows;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) return {};
        const double ms = msSince(start);
        if (best.ms < 0 || ms < best.ms) best = {ms, rows, matched};
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int companies = 10000;
    int rounds = 5;
    std::string dir;
    bool exclusiveOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--companies") && i + 1 < argc) {
            companies = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) {
            dir = argv[++i];
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--exclusive")) {
            exclusiveOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_environment [--companies N] [--dir DIR] [--rounds R] "
                         "[--exclusive]\n");
            return 2;
        }
    }
    const bool ownDir = dir.empty();
    if (ownDir) {
        dir = (fs::temp_directory_path() / ("kes_bench_environment_" + std::to_string(::getpid())))
                  .string();
        std::printf("writing a sample installation of %d companies in %s\n", companies,
                    dir.c_str());
        std::fflush(stdout);
        sample::InstallationOptions options;
        options.companies = companies;
        if (engine::Status s = sample::writeInstallation(dir, options); !s.ok()) {
            std::fprintf(stderr, "sample installation: %s\n", s.error().message.c_str());
            return 1;
        }
    }
    sample::AppDirectories type(dir);
    framework::setGlobalObject(framework::kOAppType, &type);
    (void)data::namedEnvironments();

    if (exclusiveOnly) {
        const EngineResult x = runEngine(rounds, true);
        if (x.walkMs > 0) {
            std::printf(
                "engine, tables opened exclusively: %ld companies in %.1f ms = %.0f "
                "companies/s\n",
                x.rows, x.walkMs, x.rows / (x.walkMs / 1000.0));
        }
        framework::releaseGlobal(framework::kOAppType);
        if (ownDir) fs::remove_all(dir);
        return x.walkMs > 0 ? 0 : 1;
    }
    const EngineResult e = runEngine(rounds, false);
    const EngineResult x = runEngine(rounds, true);
    const SqliteResult q = runSqlite(dir, rounds, ":memory:");
    const std::string file = dir + "/environment.sqlite";
    const SqliteResult qf = runSqlite(dir, rounds, file);
    fs::remove(file);
    int status = 0;
    if (e.walkMs < 0 || q.ms < 0 || qf.ms < 0) {
        std::fprintf(stderr, "a side failed\n");
        status = 1;
    } else if (e.rows != q.rows || e.matched != q.matched || qf.rows != q.rows) {
        std::fprintf(stderr,
                     "the sides differ: engine %ld rows %ld values, sqlite %ld rows %ld values\n",
                     e.rows, e.matched, q.rows, q.matched);
        status = 1;
    } else {
        const double engineRate = e.rows / (e.walkMs / 1000.0);
        const double sqliteRate = q.rows / (q.ms / 1000.0);
        const double fileRate = qf.rows / (qf.ms / 1000.0);
        std::printf("envFullDisplaySet opened in %.1f ms (32 tables, 29 relations)\n", e.openMs);
        std::printf("engine: %ld companies in %.1f ms = %.0f companies/s (29 relations, shared)\n",
                    e.rows, e.walkMs, engineRate);
        std::printf("sqlite on a file: %ld rows in %.1f ms = %.0f rows/s (29 LEFT JOINs)\n",
                    qf.rows, qf.ms, fileRate);
        std::printf("sqlite in memory: %ld rows in %.1f ms = %.0f rows/s\n", q.rows, q.ms,
                    sqliteRate);
        std::printf("ratio engine / sqlite on a file: %.2f (goal: at least 1)\n",
                    engineRate / fileRate);
        std::printf("ratio engine / sqlite in memory: %.2f\n", engineRate / sqliteRate);
        if (x.walkMs > 0) {
            const double exclusiveRate = x.rows / (x.walkMs / 1000.0);
            std::printf(
                "engine with the tables opened exclusively: %.0f companies/s, ratio %.2f to the "
                "file, %.2f to memory\n",
                exclusiveRate, exclusiveRate / fileRate, exclusiveRate / sqliteRate);
        }
    }
    framework::releaseGlobal(framework::kOAppType);
    if (ownDir) fs::remove_all(dir);
    return status;
}
