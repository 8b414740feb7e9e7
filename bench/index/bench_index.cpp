// bench_index [rows]: builds indexes on id, UPPER(name) and amount over the storage benchmark's
// table of ROWS records (1,000,000 by default: id C(10), name C(30), amount N(12,2), created D)
// and runs random point seeks by id, next to SQLite's CREATE
// INDEX and prepared point queries on the same rows and next to a plain std::sort of the same
// (key, record number) pairs; prints times, ratios and the peak memory of each build.
//
// bench_index --scaling [--10m]: the build of UPPER(name), a full scan summing amount and point
// seeks by id at 100,000 and 1,000,000 rows (and 10,000,000 with --10m), one line per size with
// the growth of each time against n log n (build), n (scan) and log n (seek), and the sort's
// peak memory against its budget.
//
// bench_index --seeks [rows]: only the point seeks by id, five rounds of each side in turn, the
// median ratio printed (steadier on a busy machine, and short enough to profile).
// bench_index --build KEY [rows]: only the build of KEY, five times over one table, for a
// profiler.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/base/date.h"
#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/index/key_sorter.h"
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

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A plain std::sort of (key, recno) pairs with keys of K bytes.
template <std::size_t K>
double plainSort(const std::vector<std::uint8_t>& keys, std::size_t n) {
    struct Pair {
        std::array<std::uint8_t, K> key;
        std::uint32_t recno;
    };
    std::vector<Pair> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(v[i].key.data(), keys.data() + i * K, K);
        v[i].recno = static_cast<std::uint32_t>(i + 1);
    }
    auto t0 = Clock::now();
    std::sort(v.begin(), v.end(), [](const Pair& a, const Pair& b) {
        int c = std::memcmp(a.key.data(), b.key.data(), K);
        return c != 0 ? c < 0 : a.recno < b.recno;
    });
    return seconds(t0, Clock::now());
}

// The engine's sorter alone on the same pairs, within the build's budget; RUNS receives how
// many runs it spilled.
double sorterAlone(const std::vector<std::uint8_t>& keys, int k, std::size_t n, const fs::path& dir,
                   int& runs) {
    auto t0 = Clock::now();
    engine::index::KeySorter sorter(k, 0x20, std::size_t{32} << 20, dir.string());
    sorter.expect(n);
    for (std::size_t i = 0; i < n; ++i) {
        check(sorter.add(keys.data() + i * static_cast<std::size_t>(k),
                         static_cast<std::uint32_t>(i + 1)),
              "sorter add");
    }
    std::uint64_t seen = 0;
    check(sorter.finish([&](const std::uint8_t* key, std::uint32_t r) {
        seen += key[0] + r;
        return engine::Status{};
    }),
          "sorter finish");
    runs = sorter.runCount();
    if (seen == 0) std::fprintf(stderr, "sorter emitted nothing\n");
    return seconds(t0, Clock::now());
}

// The keys of tag TAG for every record, as the build sees them.
std::vector<std::uint8_t> keysOf(engine::WorkArea& a, int tag, int& keyLength) {
    auto& ix = engine::index::AreaIndexes::of(a);
    auto& t = ix.tag(tag);
    check(ix.compileKey(t), "compile");
    keyLength = t.key->keyLength();
    std::uint32_t n = a.table().recordCount();
    std::vector<std::uint8_t> keys(static_cast<std::size_t>(n) * keyLength);
    for (std::uint32_t r = 1; r <= n; ++r) {
        check(a.table().goTo(r), "goTo");
        auto in = t.key->build(keys.data() + static_cast<std::size_t>(r - 1) * keyLength);
        if (!in.ok()) check(in.status(), "key");
    }
    return keys;
}

constexpr std::size_t kSortBudget = std::size_t{32} << 20;

void makeTable(const std::string& dbf, std::uint32_t rows) {
    auto specs = engine::parseFieldList("ID C(10), NAME C(30), AMOUNT N(12,2), CREATED D");
    auto t = engine::Table::create(dbf, *specs);
    if (!t.ok()) check(t.status(), "create");
    char buf[64];
    engine::Value id = engine::Value::character({}), name = engine::Value::character({});
    for (std::uint32_t n = 1; n <= rows; ++n) {
        check((*t)->appendBlank(), "append");
        std::snprintf(buf, sizeof buf, "K%09u", n);
        id.text.assign(buf);
        std::snprintf(buf, sizeof buf, "Customer %u", n * 7919u % 1000003u);
        name.text.assign(buf);
        check((*t)->setValue(0, id), "id");
        check((*t)->setValue(1, name), "name");
        double amount = static_cast<double>((n * 2654435761u) % 10000000u) / 100.0 - 20000.0;
        check((*t)->setValue(2, engine::Value::num(amount, 2)), "amount");
        check((*t)->setValue(3, engine::Value::date(engine::julianDay(2000, 1, 1) +
                                                    static_cast<std::int32_t>(n % 9000))),
              "created");
    }
    check((*t)->close(), "close");
}

struct ScalePoint {
    std::uint32_t rows = 0;
    double build = 0, scan = 0, seekUs = 0, warmUs = 0, treeUs = 0, readUs = 0;
    std::size_t sortPeak = 0;
    std::uintmax_t indexBytes = 0;
};

// Opens DBF exclusively in SESSION (a private session that says nothing); fails the run otherwise.
engine::WorkArea& openExclusive(engine::Session& session, const std::string& dbf) {
    session.settings().talk = false;
    engine::UseOptions uo;
    uo.exclusive = 1;
    auto area = session.use(dbf, uo);
    if (!area.ok()) check(area.status(), "use");
    return **area;
}

ScalePoint measureSize(const fs::path& dir, std::uint32_t rows) {
    std::string dbf = (dir / ("scale_" + std::to_string(rows) + ".dbf")).string();
    makeTable(dbf, rows);
    ScalePoint p;
    p.rows = rows;
    engine::Session session(engine::Session::Kind::Private);
    engine::WorkArea& a = openExclusive(session, dbf);
    engine::index::IndexOnOptions o;
    o.key = "UPPER(NAME)";
    o.tag = "UNAME";
    o.memoryBudget = kSortBudget;
    o.peakSortBytes = &p.sortPeak;
    auto t0 = Clock::now();
    check(engine::index::indexOn(a, o), "build");
    p.build = seconds(t0, Clock::now());
    o.key = "ID";
    o.tag = "ID";
    o.peakSortBytes = nullptr;
    check(engine::index::indexOn(a, o), "id");
    check(engine::index::setOrder(a, ""), "natural order");
    engine::Table& table = a.table();
    int amount = table.fieldIndex("AMOUNT");
    double sum = 0;
    auto t1 = Clock::now();
    for (std::uint32_t n = 1; n <= table.recordCount(); ++n) {
        check(table.goTo(n), "goTo");
        double d = 0;
        if (!table.isDeleted() && table.numberAt(amount, d)) sum += d;
    }
    p.scan = seconds(t1, Clock::now());
    if (sum == 0) std::fprintf(stderr, "scan summed nothing\n");
    check(engine::index::setOrder(a, "ID"), "order");
    std::mt19937 rng(7);
    constexpr int kProbes = 200000;
    std::vector<std::string> probes(kProbes);
    char buf[16];
    for (auto& q : probes) {
        std::snprintf(buf, sizeof buf, "K%09u", static_cast<unsigned>(rng() % rows + 1));
        q = buf;
    }
    engine::Value probe = engine::Value::character(std::string(10, ' '));
    std::size_t hits = 0;
    auto t2 = Clock::now();
    for (const std::string& q : probes) {
        probe.text = q;
        check(engine::index::seek(a, probe), "seek");
        hits += a.found();
    }
    p.seekUs = 1e6 * seconds(t2, Clock::now()) / kProbes;
    if (hits != probes.size()) std::fprintf(stderr, "seeks missed\n");
    // The same seeks again, every page they need now in the index's cache.
    auto t2w = Clock::now();
    for (const std::string& q : probes) {
        probe.text = q;
        check(engine::index::seek(a, probe), "seek");
    }
    p.warmUs = 1e6 * seconds(t2w, Clock::now()) / kProbes;
    // Where a seek's time goes: the descent of the tag's tree alone, and the read of the
    // records landed on alone, each in its own pass.
    {
        auto& ix = engine::index::AreaIndexes::of(a);
        engine::index::TagTree& tree = ix.tag(ix.controlling()).tree();
        engine::index::Cursor c;
        std::vector<std::uint32_t> landed;
        landed.reserve(probes.size());
        auto t3 = Clock::now();
        for (const std::string& q : probes) {
            check(tree.seek(c, {reinterpret_cast<const std::uint8_t*>(q.data()), q.size()}, 0),
                  "tree seek");
            landed.push_back(c.valid() ? c.recno() : 1);
        }
        p.treeUs = 1e6 * seconds(t3, Clock::now()) / kProbes;
        auto t4 = Clock::now();
        for (std::uint32_t r : landed) check(table.goTo(r), "goTo");
        p.readUs = 1e6 * seconds(t4, Clock::now()) / kProbes;
    }
    (void)session.closeAll();
    std::error_code ec;
    p.indexBytes = fs::file_size(fs::path(dbf).replace_extension(".cdx"), ec);
    fs::remove(dbf, ec);
    fs::remove(fs::path(dbf).replace_extension(".cdx"), ec);
    return p;
}

int runScaling(const fs::path& dir, bool tenMillion) {
    std::vector<std::uint32_t> sizes = {100000, 1000000};
    if (tenMillion) sizes.push_back(10000000);
    std::vector<ScalePoint> points;
    std::printf(
        "growth is each time over the first size's, divided by the growth of n log n (build), n "
        "(scan) and log n (seek): at most about 1.0 means it grows no faster\n");
    std::printf(
        "a seek's parts, each timed alone: the descent of the tree (tree us) and the read of the "
        "record it lands on (read us); warm us is the same seeks again, their pages cached\n");
    std::printf("%10s %9s %8s %9s %8s %9s %8s %8s %8s %8s %9s %12s %9s %s\n", "rows", "build s",
                "growth", "scan s", "growth", "seek us", "growth", "warm us", "tree us", "read us",
                "sort MiB", "budget MiB", "cdx MiB", "");
    for (std::uint32_t n : sizes) {
        ScalePoint p = measureSize(dir, n);
        points.push_back(p);
        const ScalePoint& b = points.front();
        double ratio = static_cast<double>(p.rows) / b.rows;
        double nlogn = ratio * std::log2(static_cast<double>(p.rows)) / std::log2(b.rows);
        double logn = std::log2(static_cast<double>(p.rows)) / std::log2(b.rows);
        double gBuild = p.build / b.build / nlogn;
        double gScan = p.scan / b.scan / ratio;
        double gSeek = p.seekUs / b.seekUs / logn;
        bool within = p.sortPeak <= kSortBudget;
        std::printf(
            "%10u %9.3f %8.2f %9.3f %8.2f %9.2f %8.2f %8.2f %8.2f %8.2f %9.1f %12.1f %9.1f %s\n",
            p.rows, p.build, gBuild, p.scan, gScan, p.seekUs, gSeek, p.warmUs, p.treeUs, p.readUs,
            p.sortPeak / 1048576.0, kSortBudget / 1048576.0, p.indexBytes / 1048576.0,
            within ? "memory within budget" : "OVER BUDGET");
        std::fflush(stdout);
    }
    std::printf("peak RSS of the whole run: %.1f MiB\n", peakRssKb() / 1024.0);
    return 0;
}

// Point seeks by id alone: ROUNDS rounds of 200,000 probes on each side in turn.
int runSeeks(const fs::path& dir, std::uint32_t rows) {
    std::string dbf = (dir / "seeks.dbf").string();
    makeTable(dbf, rows);
    engine::Session session(engine::Session::Kind::Private);
    engine::WorkArea& a = openExclusive(session, dbf);
    engine::index::IndexOnOptions o;
    o.key = "ID";
    o.tag = "ID";
    check(engine::index::indexOn(a, o), "id");
    std::string dbPath = (dir / "seeks.sqlite").string();
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    // The cache size stays at its default, as an application would leave it.
    sql(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    sql(db, "CREATE TABLE t(id TEXT, name TEXT)");
    sql(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?)", -1, &ins, nullptr);
    char buf[64];
    std::vector<std::string> ids(rows);
    for (std::uint32_t n = 1; n <= rows; ++n) {
        std::snprintf(buf, sizeof buf, "K%09u", n);
        ids[n - 1] = buf;
        std::snprintf(buf, sizeof buf, "Customer %u", n * 7919u % 1000003u);
        sqlite3_bind_text(ins, 1, ids[n - 1].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, buf, -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sql(db, "COMMIT");
    sql(db, "CREATE INDEX i_id ON t(id)");
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM t WHERE id = ?", -1, &q, nullptr);
    std::mt19937 rng(1);
    // The ids sought, copied out in probe order: reading them at random from the table's ids
    // (ten million strings at the largest size) would time the bench's own cache misses.
    std::vector<std::string> probes(200000);
    for (auto& p : probes) p = ids[rng() % rows];
    check(engine::index::setOrder(a, "ID"), "order");
    engine::Value probe = engine::Value::character(std::string(10, ' '));
    constexpr int kRounds = 5;
    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < kRounds; ++round) {
        std::size_t hits = 0, sqliteHits = 0;
        auto t0 = Clock::now();
        for (const std::string& p : probes) {
            probe.text = p;
            check(engine::index::seek(a, probe), "seek");
            hits += a.found();
        }
        double us = 1e6 * seconds(t0, Clock::now()) / probes.size();
        auto s0 = Clock::now();
        for (const std::string& p : probes) {
            sqlite3_bind_text(q, 1, p.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(q) == SQLITE_ROW) ++sqliteHits;
            sqlite3_reset(q);
        }
        double sqliteUs = 1e6 * seconds(s0, Clock::now()) / probes.size();
        if (hits != probes.size() || sqliteHits != probes.size()) {
            std::fprintf(stderr, "seeks missed\n");
            return 1;
        }
        ours.push_back(us);
        theirs.push_back(sqliteUs);
        ratios.push_back(sqliteUs / us);
        std::printf("round %d: ours %.2f us, sqlite %.2f us per seek, ratio %.2f\n", round + 1, us,
                    sqliteUs, sqliteUs / us);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    (void)session.closeAll();
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf(
        "point seeks by id, median of %d rounds: ours %.2f us, sqlite %.2f us, ratio %.2f (goal "
        ">= 5.00)\n",
        kRounds, median(ours), median(theirs), median(ratios));
    return 0;
}

int runBuilds(const fs::path& dir, const std::string& key, std::uint32_t rows) {
    std::string dbf = (dir / "build.dbf").string();
    makeTable(dbf, rows);
    engine::Session session(engine::Session::Kind::Private);
    engine::WorkArea& a = openExclusive(session, dbf);
    engine::index::IndexOnOptions o;
    o.key = key;
    o.tag = key.substr(0, std::min<std::size_t>(key.find('('), 10));
    std::size_t peak = 0;
    o.peakSortBytes = &peak;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        check(engine::index::indexOn(a, o), "build");
        std::printf("build of %s: %.3f s, sort peak %.1f MiB\n", key.c_str(),
                    seconds(t0, Clock::now()), peak / 1048576.0);
    }
    (void)session.closeAll();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool scaling = false, tenMillion = false, seeksOnly = false;
    std::string buildOnly;
    std::uint32_t rows = 1000000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--build" && i + 1 < argc) {
            buildOnly = argv[++i];
        } else if (arg == "--scaling") {
            scaling = true;
        } else if (arg == "--seeks") {
            seeksOnly = true;
        } else if (arg == "--10m") {
            tenMillion = true;
        } else {
            rows = static_cast<std::uint32_t>(std::atol(argv[i]));
        }
    }
    fs::path dir = fs::temp_directory_path() / ("bench_index_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    engine::index::installIndexSupport();
    if (scaling || seeksOnly || !buildOnly.empty()) {
        int rc = scaling     ? runScaling(dir, tenMillion)
                 : seeksOnly ? runSeeks(dir, rows)
                             : runBuilds(dir, buildOnly, rows);
        std::error_code ec;
        fs::remove_all(dir, ec);
        return rc;
    }
    std::string dbf = (dir / "bench.dbf").string();

    // ---- the storage benchmark's rows, in both stores (not timed)
    std::mt19937 rng(1);
    std::vector<std::string> ids(rows);
    std::vector<std::string> names(rows);
    std::vector<double> amounts(rows);
    std::vector<std::int32_t> created(rows);
    char buf[64];
    for (std::uint32_t i = 0; i < rows; ++i) {
        std::uint32_t n = i + 1;
        std::snprintf(buf, sizeof buf, "K%09u", n);
        ids[i] = buf;
        std::snprintf(buf, sizeof buf, "Customer %u", n * 7919u % 1000003u);
        names[i] = buf;
        amounts[i] = static_cast<double>((n * 2654435761u) % 10000000u) / 100.0 - 20000.0;
        created[i] = engine::julianDay(2000, 1, 1) + static_cast<std::int32_t>(n % 9000);
    }
    {
        auto specs = engine::parseFieldList("ID C(10), NAME C(30), AMOUNT N(12,2), CREATED D");
        auto t = engine::Table::create(dbf, *specs);
        if (!t.ok()) check(t.status(), "create");
        for (std::uint32_t i = 0; i < rows; ++i) {
            check((*t)->appendBlank(), "append");
            check((*t)->setValue(0, engine::Value::character(ids[i])), "id");
            check((*t)->setValue(1, engine::Value::character(names[i])), "name");
            check((*t)->setValue(2, engine::Value::num(amounts[i], 2)), "amount");
            check((*t)->setValue(3, engine::Value::date(created[i])), "created");
        }
        check((*t)->close(), "close");
    }
    std::printf("rows: %u\n\n", rows);

    // ---- our builds
    engine::Session session(engine::Session::Kind::Private);
    engine::WorkArea& a = openExclusive(session, dbf);
    struct Build {
        const char* key;
        const char* tag;
        const char* sqliteSql;
        double ours = 0, sqlite = 0, sort = 0, sorter = 0;
        int runs = 0;
        std::size_t sortPeak = 0;
        long rssGrowthKb = 0;
    };
    Build builds[] = {
        {"ID", "ID", "CREATE INDEX i_id ON t(id)"},
        {"UPPER(NAME)", "UNAME", "CREATE INDEX i_name ON t(upper(name))"},
        {"AMOUNT", "AMOUNT", "CREATE INDEX i_amount ON t(amount)"},
    };
    for (Build& b : builds) {
        engine::index::IndexOnOptions o;
        o.key = b.key;
        o.tag = b.tag;
        o.peakSortBytes = &b.sortPeak;
        long before = peakRssKb();
        auto t0 = Clock::now();
        check(engine::index::indexOn(a, o), b.tag);
        b.ours = seconds(t0, Clock::now());
        b.rssGrowthKb = peakRssKb() - before;
    }
    // A build held to 4 MiB spills sorted runs to disk and stays within its budget.
    std::size_t spillPeak = 0;
    double spillTime = 0;
    {
        engine::index::IndexOnOptions o;
        o.key = "UPPER(NAME)";
        o.tag = "SPILL";
        o.memoryBudget = std::size_t{4} << 20;
        o.peakSortBytes = &spillPeak;
        auto t0 = Clock::now();
        check(engine::index::indexOn(a, o), "spill");
        spillTime = seconds(t0, Clock::now());
        check(engine::index::verifyTag(a, engine::index::AreaIndexes::of(a).controlling()),
              "spilled tag");
    }
    // std::sort of the same pairs.
    for (int i = 0; i < 3; ++i) {
        int k = 0;
        auto keys = keysOf(a, i, k);
        if (k == 10) builds[i].sort = plainSort<10>(keys, rows);
        if (k == 8) builds[i].sort = plainSort<8>(keys, rows);
        if (k == 30) builds[i].sort = plainSort<30>(keys, rows);
        builds[i].sorter = sorterAlone(keys, k, rows, dir, builds[i].runs);
    }
    // Point seeks by id.
    std::vector<std::uint32_t> probes(200000);
    for (auto& p : probes) p = static_cast<std::uint32_t>(rng() % rows);
    check(engine::index::setOrder(a, "ID"), "order");
    auto t0 = Clock::now();
    std::size_t hits = 0;
    engine::Value probe = engine::Value::character(std::string(10, ' '));
    std::vector<std::uint32_t> landed;
    landed.reserve(probes.size());
    for (std::uint32_t p : probes) {
        probe.text = ids[p];
        check(engine::index::seek(a, probe), "seek");
        hits += a.found();
        landed.push_back(a.recno());
    }
    double oursSeek = probes.size() / seconds(t0, Clock::now());
    // Where a seek's time goes: the same probes through the tag's tree alone, and the same
    // records read by the table alone, each in its own pass.
    double treeSeconds = 0;
    double goToSeconds = 0;
    {
        auto& ix = engine::index::AreaIndexes::of(a);
        engine::index::TagTree& tree = ix.tag(ix.controlling()).tree();
        engine::index::Cursor c;
        std::size_t treeHits = 0;
        auto t1 = Clock::now();
        for (std::uint32_t p : probes) {
            const auto* k = reinterpret_cast<const std::uint8_t*>(ids[p].data());
            check(tree.seek(c, {k, ids[p].size()}, 0), "tree seek");
            treeHits += c.valid();
        }
        treeSeconds = seconds(t1, Clock::now());
        if (treeHits != probes.size()) std::fprintf(stderr, "tree seeks missed\n");
        auto t2 = Clock::now();
        for (std::uint32_t r : landed) check(a.table().goTo(r), "goTo");
        goToSeconds = seconds(t2, Clock::now());
    }

    // ---- SQLite on the same rows
    std::string dbPath = (dir / "bench.sqlite").string();
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    // The cache size stays at its default, as an application would leave it.
    sql(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    sql(db, "CREATE TABLE t(id TEXT, name TEXT, amount REAL, created INTEGER)");
    sql(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &ins, nullptr);
    for (std::uint32_t i = 0; i < rows; ++i) {
        sqlite3_bind_text(ins, 1, ids[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, names[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 3, amounts[i]);
        sqlite3_bind_int(ins, 4, created[i]);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sql(db, "COMMIT");
    for (Build& b : builds) {
        auto s0 = Clock::now();
        sql(db, b.sqliteSql);
        b.sqlite = seconds(s0, Clock::now());
    }
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM t WHERE id = ?", -1, &q, nullptr);
    auto s0 = Clock::now();
    std::size_t sqliteHits = 0;
    for (std::uint32_t p : probes) {
        sqlite3_bind_text(q, 1, ids[p].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(q) == SQLITE_ROW) ++sqliteHits;
        sqlite3_reset(q);
    }
    double sqliteSeek = probes.size() / seconds(s0, Clock::now());
    sqlite3_finalize(q);
    sqlite3_close(db);

    std::printf("%-12s %9s %9s %9s %12s %12s %12s %14s\n", "index on", "ours s", "sqlite s",
                "sort s", "ours/sqlite", "ours/sort", "sort MiB", "rss growth MiB");
    for (const Build& b : builds) {
        std::printf("%-12s %9.3f %9.3f %9.3f %12.2f %12.2f %12.1f %14.1f\n", b.key, b.ours,
                    b.sqlite, b.sort, b.ours / b.sqlite, b.ours / b.sort, b.sortPeak / 1048576.0,
                    b.rssGrowthKb / 1024.0);
    }
    std::printf("goals: ours/sqlite <= 0.30, ours/sort <= 1.00, sort memory <= 32 MiB\n");
    std::printf("  where a build's time goes: its sort alone on the same pairs (32 MiB budget)\n");
    for (const Build& b : builds) {
        std::printf("  %-12s sort %.3f s (%.0f%% of the build, %d runs spilled), the rest %.3f s\n",
                    b.key, b.sorter, 100 * b.sorter / b.ours, b.runs, b.ours - b.sorter);
    }
    std::printf("\n");
    std::printf("spilling build (4 MiB budget) of UPPER(NAME): %.3f s, sort peak %.1f MiB\n\n",
                spillTime, spillPeak / 1048576.0);
    std::printf(
        "point seeks by id: ours %.0f/s, sqlite %.0f/s, ratio %.2f (goal >= 5.00); hits "
        "%zu/%zu\n",
        oursSeek, sqliteSeek, oursSeek / sqliteSeek, hits, sqliteHits);
    double perSeek = 1e6 / oursSeek;
    double perTree = 1e6 * treeSeconds / probes.size();
    double perGoTo = 1e6 * goToSeconds / probes.size();
    std::printf(
        "  one seek %.2f us: tree descent %.2f us (%.0f%%), Table::goTo of the record %.2f us "
        "(%.0f%%), the rest %.2f us\n",
        perSeek, perTree, 100 * perTree / perSeek, perGoTo, 100 * perGoTo / perSeek,
        perSeek - perTree - perGoTo);
    (void)session.closeAll();

    // ---- shared appends under a UNIQUE tag, next to the same under a plain tag and to
    // SQLite inserts under a UNIQUE index: upkeep of a UNIQUE tag must not grow with the table.
    const std::uint32_t appends = std::min<std::uint32_t>(rows, 20000);
    auto sharedAppends = [&](bool unique) {
        std::string path = (dir / (unique ? "u.dbf" : "p.dbf")).string();
        auto specs = engine::parseFieldList("ID C(10)");
        auto t = engine::Table::create(path, *specs);
        if (!t.ok()) check(t.status(), "create");
        check((*t)->close(), "close");
        engine::UseOptions so;
        so.exclusive = 1;
        auto u = session.use(path, so);
        if (!u.ok()) check(u.status(), "use");
        engine::index::IndexOnOptions o;
        o.key = "ID";
        o.tag = "ID";
        o.unique = unique;
        check(engine::index::indexOn(**u, o), "index on");
        check(session.closeAll(), "close");
        so.exclusive = 0;
        u = session.use(path, so);
        if (!u.ok()) check(u.status(), "use shared");
        auto a0 = Clock::now();
        for (std::uint32_t i = 0; i < appends; ++i) {
            check((*u)->table().appendBlank(), "append");
            check((*u)->table().setValue(0, engine::Value::character(ids[i])), "id");
        }
        double took = seconds(a0, Clock::now());
        check(session.closeAll(), "close");
        return took;
    };
    double plainAppends = sharedAppends(false);
    double uniqueAppends = sharedAppends(true);
    sqlite3* udb = nullptr;
    sqlite3_open(":memory:", &udb);
    sql(udb, "CREATE TABLE u(id TEXT)");
    sql(udb, "CREATE UNIQUE INDEX u_id ON u(id)");
    sqlite3_stmt* uins = nullptr;
    sqlite3_prepare_v2(udb, "INSERT INTO u VALUES (?)", -1, &uins, nullptr);
    auto q0 = Clock::now();
    for (std::uint32_t i = 0; i < appends; ++i) {
        sqlite3_bind_text(uins, 1, ids[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_step(uins);
        sqlite3_reset(uins);
    }
    double sqliteAppends = seconds(q0, Clock::now());
    sqlite3_finalize(uins);
    sqlite3_close(udb);
    std::printf(
        "\n%u shared appends: UNIQUE tag %.3f s, plain tag %.3f s, ratio %.2f (goal <= 1.50); "
        "sqlite inserts under a UNIQUE index %.3f s\n",
        appends, uniqueAppends, plainAppends, uniqueAppends / plainAppends, sqliteAppends);
    std::printf("peak RSS of the whole run: %.1f MiB\n", peakRssKb() / 1024.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
