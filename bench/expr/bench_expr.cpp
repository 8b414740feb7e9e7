// Formulas of the kind users write, evaluated over every record of a table, side by side with
// SQLite computing the same expression in a SELECT over the same rows. Prints both rates (each
// the median of three runs, the sides taking turns) and their ratio.
//
//   bench_expr [records] [formula]     (default 1,000,000, every formula)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/bind/compiled_expr.h"
#include "engine/expr/registry.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "screening/growth.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Formula {
    const char* name;
    const char* ours;
    const char* sql;
    double goal;  // the ratio to reach
};

const Formula kFormulas[] = {
    // STR() of a null is null, where SQLite's printf() writes a null as 0.0: the CASE makes
    // SQLite's result null there too. OFFSET keeps SQLite from merging the subquery into the
    // outer query, which would call growth_rate twice per row.
    {"growth", "STR(GrowthRate(t.sales, t.sales5, 4), 6, 1)",
     "CASE WHEN g IS NULL THEN NULL ELSE printf('%6.1f', g) END "
     "FROM (SELECT growth_rate(sales, sales5, 4) AS g FROM t LIMIT -1 OFFSET 0)",
     3.0},
    {"arith5", "(t.a + t.b) * t.c / IIF(t.d = 0, 1, t.d) - t.e * 2",
     "(a + b) * c / CASE WHEN d = 0 THEN 1 ELSE d END - e * 2 FROM t", 2.5},
    {"text", "UPPER(LEFT(t.name, 3)) + STR(t.a, 8, 2)",
     "upper(substr(name, 1, 3)) || printf('%8.2f', a) FROM t", 4.0},
};

// The same growth computation for SQLite, as a user function.
void sqlGrowthRate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Reused from row to row: the glue costs SQLite's side no more than the call itself.
    static engine::Value args[3];
    static engine::Value out;
    for (int i = 0; i < 3; ++i) {
        engine::Value& a = args[i];
        a.type = engine::ValueType::Number;
        a.null = sqlite3_value_type(argv[i]) == SQLITE_NULL;
        a.number = a.null ? 0 : sqlite3_value_double(argv[i]);
        a.decimals = 0;
        a.width = 0;
    }
    screening::growthRateInto(args, out);
    if (out.null) {
        sqlite3_result_null(ctx);
    } else {
        sqlite3_result_double(ctx, out.number);
    }
}

constexpr int kRuns = 3;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool check(int rc, sqlite3* db, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const long records = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1'000'000;
    if (records < 1) return 2;
    const fs::path dir = fs::temp_directory_path() / ("bench_expr_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    screening::registerGrowthFunctions();

    // The rows, written to a table and to SQLite.
    auto specs = engine::parseFieldList(
        "NAME C(20), SALES N(12,2), SALES5 N(12,2) NULL, A N(10,2), B N(10,2), C N(10,2), "
        "D N(10,2), E N(10,2)");
    if (!specs) return 1;
    auto table = engine::Table::create((dir / "t.dbf").string(), *specs);
    if (!table) {
        std::fprintf(stderr, "%s\n", table.error().message.c_str());
        return 1;
    }
    sqlite3* db = nullptr;
    sqlite3_open((dir / "t.sqlite").string().c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    check(sqlite3_exec(db,
                       "CREATE TABLE t(name TEXT, sales REAL, sales5 REAL, a REAL, b REAL, "
                       "c REAL, d REAL, e REAL); BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> money(-500, 5000);
    static const char* kNames[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
    std::printf("writing %ld records ...\n", records);
    for (long i = 0; i < records; ++i) {
        const std::string name = std::string(kNames[i % 6]) + std::to_string(i);
        double v[7];
        for (double& x : v) x = std::round(money(rng) * 100) / 100;
        if (i % 7 == 0) v[4] = 0;  // some d = 0
        const bool nullStart = i % 50 == 0;
        if ((*table)->appendBlank().ok()) {
            (void)(*table)->setValue(0, engine::Value::character(name));
            (void)(*table)->setValue(1, engine::Value::num(v[0], 2));
            (void)(*table)->setValue(2, nullStart ? engine::Value::nullOf(engine::ValueType::Number)
                                                  : engine::Value::num(v[1], 2));
            for (int k = 2; k < 7; ++k)
                (void)(*table)->setValue(k + 1, engine::Value::num(v[k], 2));
        }
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, v[0]);
        if (nullStart) {
            sqlite3_bind_null(insert, 3);
        } else {
            sqlite3_bind_double(insert, 3, v[1]);
        }
        for (int k = 2; k < 7; ++k) sqlite3_bind_double(insert, k + 2, v[k]);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    (void)(*table)->close();
    sqlite3_create_function(db, "growth_rate", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            sqlGrowthRate, nullptr, nullptr);

    engine::Session session;
    engine::UseOptions use;
    use.alias = "t";
    use.exclusive = 1;  // a shared table is re-read from disk on every move
    auto area = session.use((dir / "t.dbf").string(), use);
    if (!area) {
        std::fprintf(stderr, "%s\n", area.error().message.c_str());
        return 1;
    }
    engine::Table& t = (*area)->table();

    // What moving through the table costs alone, without any expression.
    {
        const auto start = Clock::now();
        for (std::uint32_t r = 1; r <= static_cast<std::uint32_t>(records); ++r) {
            if (!t.goTo(r).ok()) return 1;
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("record moves alone: %.0f rec/s\n", static_cast<double>(records) / s);
    }
    std::printf("%-8s %14s %14s %8s %6s %16s\n", "formula", "ours rec/s", "sqlite rec/s", "ratio",
                "goal", "eval-only rec/s");
    const std::string only = argc > 2 ? argv[2] : "";
    for (const Formula& f : kFormulas) {
        if (!only.empty() && only != f.name) continue;
        auto compiled = engine::bind::compileFor(session, (*area)->number(), f.ours);
        if (!compiled) {
            std::fprintf(stderr, "%s: %s\n", f.ours, compiled.error().message.c_str());
            return 1;
        }
        const std::string sql = std::string("SELECT ") + f.sql;
        sqlite3_stmt* select = nullptr;
        if (!check(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), db, "prepare")) {
            return 1;
        }
        // The sides take turns, kRuns times; each is measured by its median run.
        std::vector<double> oursTimes, evalTimes, sqlTimes;
        engine::Value out;
        double checksum = 0, sqlChecksum = 0;
        for (int run = 0; run < kRuns; ++run) {
            checksum = 0;
            const auto start = Clock::now();
            for (std::uint32_t r = 1; r <= static_cast<std::uint32_t>(records); ++r) {
                if (!t.goTo(r).ok()) return 1;
                if (!compiled->evalInto(out).ok()) return 1;
                checksum += out.type == engine::ValueType::Character ? out.text.size() : out.number;
            }
            oursTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            // The evaluator alone: the same formula over the record already loaded.
            const auto evalStart = Clock::now();
            for (long r = 0; r < records; ++r) {
                if (!compiled->evalInto(out).ok()) return 1;
            }
            evalTimes.push_back(std::chrono::duration<double>(Clock::now() - evalStart).count());

            sqlChecksum = 0;
            sqlite3_reset(select);
            const auto sqlStart = Clock::now();
            while (sqlite3_step(select) == SQLITE_ROW) {
                if (sqlite3_column_type(select, 0) == SQLITE_TEXT) {
                    sqlChecksum += sqlite3_column_bytes(select, 0);
                } else {
                    sqlChecksum += sqlite3_column_double(select, 0);
                }
            }
            sqlTimes.push_back(std::chrono::duration<double>(Clock::now() - sqlStart).count());
        }
        sqlite3_finalize(select);
        const double ours = median(oursTimes), evalOnly = median(evalTimes),
                     theirs = median(sqlTimes);
        const double oursRate = static_cast<double>(records) / ours;
        const double sqlRate = static_cast<double>(records) / theirs;
        std::printf("%-8s %14.0f %14.0f %7.2fx %5.1fx %16.0f   (checksums %.0f / %.0f)\n", f.name,
                    oursRate, sqlRate, oursRate / sqlRate, f.goal,
                    static_cast<double>(records) / evalOnly, checksum, sqlChecksum);
    }
    sqlite3_close(db);
    (void)session.closeAll();
    fs::remove_all(dir);
    return 0;
}
