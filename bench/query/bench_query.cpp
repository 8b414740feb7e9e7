// bench_query [entries] [rounds]: the untracked-entries query of the portfolio check over ENTRIES
// portfolio entries (200,000 by default) in one portfolio per twenty entries, against a company
// table of half as many rows with one entry in ten naming a company that is not in it. The engine
// runs it with the company table's index tag (seeks) and without (a hash), SQLite runs the same
// SELECT with its indexes, in memory and in a file with SQLite's defaults (the same database
// written out); prints the best time of ROUNDS runs of each (5 by default: the machine may be
// shared) and the ratios, and checks that the row counts agree.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/index/index.h"
#include "engine/query/query.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "exit_on_failure.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::check;
using bench::sql;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::string code(const char* prefix, long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%05ld", prefix, n);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    const long entries = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (entries < 20 || rounds < 1) return 2;
    const long portfolios = entries / 20;
    const long companies = entries / 2;
    const fs::path dir =
        fs::temp_directory_path() / ("kes_bench_query_" + std::to_string(getpid()));
    fs::create_directories(dir);
    engine::index::installIndexSupport();

    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sql(db,
        "CREATE TABLE prtflio(pfid TEXT, portfolio TEXT);"
        "CREATE TABLE pfcomp(pfid TEXT, ticker TEXT, company_id TEXT);"
        "CREATE TABLE vy_ci(company_id TEXT); BEGIN");
    sqlite3_stmt* insP = nullptr;
    sqlite3_stmt* insE = nullptr;
    sqlite3_stmt* insC = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO prtflio VALUES(?,?)", -1, &insP, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO pfcomp VALUES(?,?,?)", -1, &insE, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO vy_ci VALUES(?)", -1, &insC, nullptr);

    auto make = [&](const char* name, const char* fields) {
        auto specs = engine::parseFieldList(fields);
        auto t = engine::Table::create((dir / name).string(), *specs);
        if (!t) check(t.status(), name);
        return std::move(*t);
    };
    std::mt19937 rng(5);
    {
        auto p = make("prtflio.dbf", "PFID C(6), PORTFOLIO C(30)");
        for (long i = 0; i < portfolios; ++i) {
            const std::string id = code("P", i);
            const std::string name = "Portfolio " + std::to_string(rng() % 100000);
            check(p->appendBlank(), "append");
            check(p->setValue(0, engine::Value::character(id)), "pfid");
            check(p->setValue(1, engine::Value::character(name)), "name");
            sqlite3_bind_text(insP, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insP, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insP);
            sqlite3_reset(insP);
        }
        check(p->close(), "close");
        auto c = make("vy_ci.dbf", "COMPANY_ID C(6)");
        for (long i = 0; i < companies; ++i) {
            const std::string id = code("0", i);
            check(c->appendBlank(), "append");
            check(c->setValue(0, engine::Value::character(id)), "id");
            sqlite3_bind_text(insC, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insC);
            sqlite3_reset(insC);
        }
        check(c->close(), "close");
        auto e = make("pfcomp.dbf", "PFID C(6), TICKER C(6), COMPANY_ID C(6)");
        for (long i = 0; i < entries; ++i) {
            const std::string pf = code("P", static_cast<long>(rng() % portfolios));
            const bool gone = rng() % 10 == 0;
            const std::string id = code(gone ? "9" : "0", static_cast<long>(rng() % companies));
            const std::string ticker = code("T", static_cast<long>(rng() % 100000));
            check(e->appendBlank(), "append");
            check(e->setValue(0, engine::Value::character(pf)), "pfid");
            check(e->setValue(1, engine::Value::character(ticker)), "ticker");
            check(e->setValue(2, engine::Value::character(id)), "id");
            sqlite3_bind_text(insE, 1, pf.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insE, 2, ticker.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insE, 3, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insE);
            sqlite3_reset(insE);
        }
        check(e->close(), "close");
    }
    sqlite3_finalize(insP);
    sqlite3_finalize(insE);
    sqlite3_finalize(insC);
    sql(db, "COMMIT; CREATE INDEX ci_id ON vy_ci(company_id); CREATE INDEX pf_id ON prtflio(pfid)");

    engine::query::Select q;
    q.from = "PFCOMP";
    q.joins = {{"PRTFLIO", "PFCOMP.PFID", "PRTFLIO.PFID"}};
    q.notIn = {{"PFCOMP.COMPANY_ID", "VY_CI", "VY_CI.COMPANY_ID"}};
    q.columns = {{"PORTFOLIO", "PRTFLIO.PORTFOLIO"},
                 {"SORTEXP", "UPPER(PRTFLIO.PORTFOLIO)"},
                 {"TICKER", "PFCOMP.TICKER"},
                 {"COMPANY_ID", "PFCOMP.COMPANY_ID"}};
    q.orderBy = {{"UPPER(PRTFLIO.PORTFOLIO)"}, {"PFCOMP.TICKER"}};

    auto runEngine = [&](bool withTags, std::uint32_t& rows) {
        engine::Session s;
        s.settings().talk = false;
        s.settings().deleted = true;
        for (const char* t : {"pfcomp.dbf", "prtflio.dbf", "vy_ci.dbf"}) {
            engine::UseOptions o;
            o.area = -1;
            o.exclusive = 1;
            auto a = s.use((dir / t).string(), o);
            if (!a) check(a.status(), t);
        }
        if (withTags) {
            for (const char* alias : {"PRTFLIO", "VY_CI"}) {
                engine::index::IndexOnOptions o;
                o.key = alias == std::string("VY_CI") ? "COMPANY_ID" : "PFID";
                o.tag = "KEY";
                // A file of its own, not the structural one, so the run without tags opens none.
                o.ofFile = (dir / (std::string(alias) + "_KEY.cdx")).string();
                check(engine::index::indexOn(*s.findAlias(alias), o), "index");
                check(engine::index::setOrder(*s.findAlias(alias), ""), "order");
            }
        }
        double best = 0;
        for (int round = 0; round < rounds; ++round) {
            auto t0 = Clock::now();
            auto cursor = engine::query::selectInto(s, q, "COMPANY");
            auto t1 = Clock::now();
            if (!cursor) check(cursor.status(), "query");
            rows = (*cursor)->table().recordCount();
            if (round == 0 || seconds(t0, t1) < best) best = seconds(t0, t1);
        }
        return best;
    };

    std::uint32_t tagRows = 0, hashRows = 0;
    const double tagTime = runEngine(true, tagRows);
    const double hashTime = runEngine(false, hashRows);

    auto runSqlite = [rounds](sqlite3* on, long& rows) {
        double time = 0;
        for (int round = 0; round < rounds; ++round) {
            sql(on, "DROP TABLE IF EXISTS temp.company");
            auto t0 = Clock::now();
            sql(on,
                "CREATE TEMP TABLE company AS SELECT prtflio.portfolio, UPPER(prtflio.portfolio) "
                "AS sortexp, pfcomp.ticker, pfcomp.company_id FROM pfcomp JOIN prtflio ON "
                "pfcomp.pfid = prtflio.pfid WHERE pfcomp.company_id NOT IN (SELECT company_id "
                "FROM vy_ci) ORDER BY sortexp, ticker");
            const double t = seconds(t0, Clock::now());
            if (round == 0 || t < time) time = t;
        }
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(on, "SELECT COUNT(*) FROM company", -1, &count, nullptr);
        sqlite3_step(count);
        rows = static_cast<long>(sqlite3_column_int64(count, 0));
        sqlite3_finalize(count);
        return time;
    };
    // The same database in a file, opened again with SQLite's defaults.
    const std::string file = (dir / "query.sqlite").string();
    sql(db, ("VACUUM INTO '" + file + "'").c_str());
    long sqliteRows = 0, fileRows = 0;
    const double sqliteTime = runSqlite(db, sqliteRows);
    sqlite3_close(db);
    sqlite3* onFile = nullptr;
    if (sqlite3_open(file.c_str(), &onFile) != SQLITE_OK) return 1;
    const double fileTime = runSqlite(onFile, fileRows);
    sqlite3_close(onFile);
    fs::remove_all(dir);

    std::printf("entries %ld, portfolios %ld, companies %ld: %u untracked rows; best of %d\n",
                entries, portfolios, companies, tagRows, rounds);
    std::printf("engine, index tags  %8.3f s   %6.2fx SQLite on a file   %6.2fx in memory\n",
                tagTime, tagTime / fileTime, tagTime / sqliteTime);
    std::printf("engine, hash        %8.3f s   %6.2fx SQLite on a file   %6.2fx in memory\n",
                hashTime, hashTime / fileTime, hashTime / sqliteTime);
    std::printf("SQLite on a file    %8.3f s   (goal: engine at most 1.0x)\n", fileTime);
    std::printf("SQLite in memory    %8.3f s\n", sqliteTime);
    if (tagRows != hashRows || static_cast<long>(tagRows) != sqliteRows || fileRows != sqliteRows) {
        std::fprintf(stderr, "row counts differ: %u %u %ld %ld\n", tagRows, hashRows, sqliteRows,
                     fileRows);
        return 1;
    }
    return 0;
}
