// Many processes appending to one shared table at once, against SQLite doing the same.
//
//   bench_shared_appends [--procs N] [--each N] [--dir DIR] [--engine-only]
//                        [--form buffered|unbuffered|both]   (default 8 x 10,000, both forms)
//
// --engine-only runs the engine's sides and their checks alone (for profiling); --form picks
// which of the engine's two forms run.
//
// The engine's side: a table ID C(10), NAME C(30), AMOUNT N(12,2) with a structural compound
// index of three tags (ID, UPPER(NAME), AMOUNT), opened shared by every process, in two forms:
//   unbuffered: each record is an APPEND BLANK and three REPLACEs, each written at once under
//     the platform's locks as the engine takes them (four index changes per record);
//   buffered: optimistic row buffering (MULTILOCKS ON), APPEND BLANK, the three REPLACEs and
//     TABLEUPDATE, which writes the record and its keys once. This is the form that matches
//     SQLite's one whole row per transaction, and the goal is measured on it.
// SQLite's side: one database in WAL mode (synchronous NORMAL, so neither side forces the disk
// per record) with the same three indexes, every process inserting one row per transaction.
// Every process opens its table first and waits; the clock runs from the moment all are let go
// until the last has closed. Goal: a total rate at least SQLite's, no record lost, and the
// table and its tags sound afterwards (the engine's own check, then `kdbf check`).
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/dbf/check.h"
#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"
#include "engine/table/table.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Row {
    char id[11];
    char name[31];
    double amount;
};

// Record I (0-based) of process P: ids are unique over all processes.
Row makeRow(std::uint32_t p, std::uint32_t i, std::uint32_t each) {
    Row r{};
    std::uint32_t n = p * each + i + 1;
    std::snprintf(r.id, sizeof r.id, "K%09u", n);
    std::snprintf(r.name, sizeof r.name, "Customer %u", n * 7919u % 1000003u);
    r.amount = static_cast<double>((n * 2654435761u) % 10000000u) / 100.0 - 20000.0;
    return r;
}

struct Run {
    double seconds = 0;
    int failed = 0;  // processes that did not finish cleanly
};

// Forks PROCS children running BODY(p, wait): each prepares, calls WAIT() to block until all
// are let go, then does its work; BODY's answer is the child's exit status.
Run runAll(std::uint32_t procs,
           const std::function<int(std::uint32_t, std::function<bool()>)>& body) {
    int gate[2];
    int ready[2];
    if (::pipe(gate) != 0 || ::pipe(ready) != 0) return {0, static_cast<int>(procs)};
    std::fflush(nullptr);
    std::vector<pid_t> kids;
    for (std::uint32_t p = 0; p < procs; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            ::close(ready[0]);
            auto wait = [&]() {
                char c = 1;
                if (::write(ready[1], &c, 1) != 1) return false;
                ::close(ready[1]);
                // The gate opens when the parent closes its end: every read answers 0 then.
                return ::read(gate[0], &c, 1) == 0;
            };
            ::_exit(body(p, wait));
        }
        if (pid > 0) kids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(ready[1]);
    // Every child signals once it has opened its table (or closes the pipe by dying).
    for (std::size_t n = 0; n < kids.size(); ++n) {
        char c = 0;
        if (::read(ready[0], &c, 1) != 1) break;
    }
    ::close(ready[0]);
    Run run;
    auto start = Clock::now();
    ::close(gate[1]);
    for (pid_t k : kids) {
        int status = 0;
        ::waitpid(k, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++run.failed;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.failed += static_cast<int>(procs - kids.size());
    return run;
}

const char* kTags[][2] = {{"ID", "ID"}, {"NAME", "UPPER(NAME)"}, {"AMOUNT", "AMOUNT"}};

bool makeEngineTable(const std::string& path) {
    std::vector<engine::FieldSpec> fields = {
        {"ID", 'C', 10}, {"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2}};
    {
        auto t = engine::Table::create(path, fields);
        if (!t.ok() || !(*t)->close().ok()) return false;
    }
    engine::Session session(engine::Session::Kind::Private);
    session.settings().talk = false;
    session.settings().safety = false;
    engine::UseOptions o;
    o.exclusive = 1;
    auto a = session.use(path, o);
    if (!a.ok()) return false;
    for (const auto& tag : kTags) {
        engine::index::IndexOnOptions io;
        io.tag = tag[0];
        io.key = tag[1];
        engine::Status s = engine::index::indexOn(**a, io);
        if (!s.ok()) {
            std::fprintf(stderr, "index on %s: %s\n", tag[1], s.error().message.c_str());
            return false;
        }
    }
    return session.closeAll().ok();
}

int engineAppender(const std::string& path, bool buffered, std::uint32_t p, std::uint32_t each,
                   const std::function<bool()>& wait) {
    engine::Session session(engine::Session::Kind::Private);
    session.settings().talk = false;
    session.settings().multiLocks = buffered;
    engine::UseOptions o;
    o.exclusive = 0;
    auto a = session.use(path, o);
    if (!a.ok()) {
        std::fprintf(stderr, "process %u: %s\n", p, a.error().message.c_str());
        return 1;
    }
    engine::Table& t = (*a)->table();
    t.setLockWait(60'000);
    if (buffered) {
        engine::Status s = (*a)->setBuffering(engine::Buffering::OptimisticRow);
        if (!s.ok()) {
            std::fprintf(stderr, "process %u: %s\n", p, s.error().message.c_str());
            return 1;
        }
    }
    if (!wait()) return 2;
    engine::Value id = engine::Value::character({}), name = engine::Value::character({});
    for (std::uint32_t i = 0; i < each; ++i) {
        Row r = makeRow(p, i, each);
        id.text.assign(r.id);
        name.text.assign(r.name);
        engine::Status s = t.appendBlank();
        if (s.ok()) s = t.setValue(0, id);
        if (s.ok()) s = t.setValue(1, name);
        if (s.ok()) s = t.setValue(2, engine::Value::num(r.amount, 2));
        if (s.ok() && buffered) s = t.commitBuffer(false, false);
        if (!s.ok()) {
            std::fprintf(stderr, "process %u, record %u: %s\n", p, i, s.error().message.c_str());
            return 3;
        }
    }
    return t.flush().ok() && session.closeAll().ok() ? 0 : 4;
}

struct EngineAfter {
    std::uint32_t count = 0;
    std::uint32_t lost = 0;
    bool tagsOk = false;
    bool tableOk = false;
};

EngineAfter engineAfter(const std::string& path, std::uint32_t procs, std::uint32_t each) {
    EngineAfter out;
    std::uint64_t expected = std::uint64_t{procs} * each;
    out.lost = static_cast<std::uint32_t>(expected);
    auto report = engine::dbf::checkTable(path);
    if (report.ok()) {
        out.tableOk = report->problems.empty();
        for (const std::string& p : report->problems) std::printf("  problem: %s\n", p.c_str());
    }
    engine::Session session(engine::Session::Kind::Private);
    session.settings().talk = false;
    engine::UseOptions o;
    o.exclusive = 1;
    o.readOnly = true;
    auto a = session.use(path, o);
    if (!a.ok()) return out;
    engine::Table& t = (*a)->table();
    out.count = t.recordCount();
    // A record counts once when it holds an id this run wrote.
    std::unordered_set<std::string> seen;
    for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
        if (!t.goTo(n).ok() || t.isDeleted()) continue;
        std::string_view id = t.textView(0);
        if (id.size() != 10 || id[0] != 'K') continue;
        std::uint32_t k = static_cast<std::uint32_t>(
            std::strtoul(std::string(id.substr(1)).c_str(), nullptr, 10));
        if (k >= 1 && k <= expected) seen.insert(std::string(id));
    }
    out.lost = static_cast<std::uint32_t>(expected - seen.size());
    auto& indexes = engine::index::AreaIndexes::of(**a);
    out.tagsOk = indexes.tagCount() == 3;
    for (int i = 0; i < indexes.tagCount(); ++i) {
        engine::Status s = engine::index::verifyTag(**a, i);
        if (!s.ok()) {
            std::printf("  tag %d: %s\n", i + 1, s.error().message.c_str());
            out.tagsOk = false;
        }
    }
    (void)session.closeAll();
    return out;
}

// `kdbf check` as a separate program; its exit status tells.
bool kdbfCheck(const std::string& path) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(KES_KDBF_PATH, "kdbf", "check", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool sqliteOk(int rc, sqlite3* db) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    return false;
}

bool makeSqlite(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    bool ok = sqliteOk(sqlite3_exec(db,
                                    "PRAGMA journal_mode=WAL;"
                                    "CREATE TABLE t(id TEXT, name TEXT, amount REAL);"
                                    "CREATE INDEX t_id ON t(id);"
                                    "CREATE INDEX t_name ON t(upper(name));"
                                    "CREATE INDEX t_amount ON t(amount);",
                                    nullptr, nullptr, nullptr),
                       db);
    sqlite3_close(db);
    return ok;
}

int sqliteInserter(const std::string& path, std::uint32_t p, std::uint32_t each,
                   const std::function<bool()>& wait) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
    sqlite3_busy_timeout(db, 60'000);
    sqlite3_stmt* st = nullptr;
    bool ok =
        sqliteOk(sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr), db) &&
        sqliteOk(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &st, nullptr), db);
    if (!wait()) ok = false;
    for (std::uint32_t i = 0; ok && i < each; ++i) {
        Row r = makeRow(p, i, each);
        sqlite3_bind_text(st, 1, r.id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, r.name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, r.amount);
        ok = sqliteOk(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok ? 0 : 3;
}

std::uint32_t sqliteCount(const std::string& path) {
    sqlite3* db = nullptr;
    std::uint32_t n = 0;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(DISTINCT id) FROM t", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = static_cast<std::uint32_t>(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

}  // namespace

// One engine form run and checked: its table, timing and what the checks found.
struct EngineSide {
    const char* label = "";
    bool buffered = false;
    std::string table;
    Run run;
    EngineAfter after;
    bool kdbfOk = false;
};

bool sideSound(const EngineSide& e, double total) {
    return e.after.lost == 0 && e.after.count == total && e.after.tableOk && e.after.tagsOk &&
           e.kdbfOk && e.run.failed == 0;
}

int main(int argc, char** argv) {
    std::uint32_t procs = 8, each = 10'000;
    std::string dir;
    bool engineOnly = false;
    bool runBuffered = true, runUnbuffered = true;
    const char* usage =
        "usage: bench_shared_appends [--procs N] [--each N] [--dir DIR] [--engine-only]\n"
        "                            [--form buffered|unbuffered|both]\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--procs") == 0 && i + 1 < argc) {
            procs = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--each") == 0 && i + 1 < argc) {
            each = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "--engine-only") == 0) {
            engineOnly = true;
        } else if (std::strcmp(argv[i], "--form") == 0 && i + 1 < argc) {
            std::string form = argv[++i];
            if (form != "buffered" && form != "unbuffered" && form != "both") {
                std::fputs(usage, stderr);
                return 2;
            }
            runBuffered = form != "unbuffered";
            runUnbuffered = form != "buffered";
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (procs == 0 || each == 0 || std::uint64_t{procs} * each > 99'999'999u) {
        std::fprintf(stderr, "bench_shared_appends: --procs and --each must be positive\n");
        return 2;
    }
    const bool own = dir.empty();
    if (own)
        dir = (fs::temp_directory_path() / ("kes_bench_shared_" + std::to_string(::getpid())))
                  .string();
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string db = dir + "/shared.sqlite";
    fs::remove(db, ec);
    fs::remove(db + "-wal", ec);
    fs::remove(db + "-shm", ec);

    std::vector<EngineSide> sides;
    for (bool buffered : {false, true}) {
        if (!(buffered ? runBuffered : runUnbuffered)) continue;
        EngineSide e;
        e.label = buffered ? "buffered" : "unbuffered";
        e.buffered = buffered;
        e.table = dir + (buffered ? "/shared_buffered.dbf" : "/shared_unbuffered.dbf");
        sides.push_back(std::move(e));
    }

    engine::index::installIndexSupport();
    bool made = engineOnly || makeSqlite(db);
    for (const EngineSide& e : sides) made = made && makeEngineTable(e.table);
    if (!made) {
        std::fprintf(stderr, "bench_shared_appends: could not create the tables in %s\n",
                     dir.c_str());
        return 1;
    }
    for (EngineSide& e : sides) {
        e.run = runAll(procs, [&](std::uint32_t p, std::function<bool()> wait) {
            return engineAppender(e.table, e.buffered, p, each, wait);
        });
    }
    Run peer;
    if (!engineOnly)
        peer = runAll(procs, [&](std::uint32_t p, std::function<bool()> wait) {
            return sqliteInserter(db, p, each, wait);
        });
    for (EngineSide& e : sides) {
        e.after = engineAfter(e.table, procs, each);
        e.kdbfOk = kdbfCheck(e.table);
    }
    std::uint32_t peerRows = engineOnly ? 0 : sqliteCount(db);
    if (own) fs::remove_all(dir, ec);

    const double total = static_cast<double>(procs) * each;
    const double peerRate = engineOnly ? 0 : total / peer.seconds;
    std::printf("shared appends, %u processes x %u records, 3 tags:\n", procs, each);
    if (!engineOnly)
        std::printf("  sqlite WAL, one row per transaction %9.0f rows/s    (%6.3f s, %u rows)\n",
                    peerRate, peer.seconds, peerRows);
    bool sound = engineOnly || (peer.failed == 0 && peerRows == total);
    for (const EngineSide& e : sides) {
        const double rate = total / e.run.seconds;
        std::printf("  engine %-10s                  %9.0f records/s (%6.3f s)", e.label, rate,
                    e.run.seconds);
        if (!engineOnly) {
            const double ratio = rate / peerRate;
            if (e.buffered)
                std::printf("  ratio %.2fx (goal 1.0x, on this form) %s", ratio,
                            ratio >= 1.0 ? "met" : "NOT MET");
            else
                std::printf("  ratio %.2fx (four index changes a record, no goal)", ratio);
        }
        std::printf("\n");
        std::printf("    records lost: %u (count after %u, %.0f expected)\n", e.after.lost,
                    e.after.count, total);
        std::printf("    engine check: table %s, tags %s; kdbf check: %s\n",
                    e.after.tableOk ? "clean" : "NOT CLEAN", e.after.tagsOk ? "clean" : "NOT CLEAN",
                    e.kdbfOk ? "clean" : "NOT CLEAN");
        if (e.run.failed) std::printf("    failed processes: %d\n", e.run.failed);
        sound = sound && sideSound(e, total);
    }
    if (peer.failed) std::printf("  failed sqlite processes: %d\n", peer.failed);
    return sound ? 0 : 1;
}
