// The table engine against SQLite on the same rows: id C(10), name C(30), amount N(12,2),
// created D. Each phase runs in its own child process, so each reports its own peak memory.
//
//   bench_storage [rows] [directory]     (default 1000000 rows in a temporary directory)
//
// Goals: a full scan summing amount at least 2x the rate of SQLite's SELECT SUM(amount), and
// within 1.25x of the time a plain read() of the same file in 1 MiB blocks takes, touching
// every byte (what the machine allows); appending all rows at least SQLite's rate for the same
// INSERTs in one transaction.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/date.h"
#include "engine/io/fs.h"
#include "engine/table/table.h"

namespace {

using Clock = std::chrono::steady_clock;

// The character arrays have one byte more than the fields C(10) and C(30), for the terminating
// zero. The date is kept as a Julian day number, which each side turns into its own form.
struct Row {
    char id[11];
    char name[31];
    double amount;
    std::int32_t created;
};

Row makeRow(std::uint32_t i) {
    Row r{};
    std::snprintf(r.id, sizeof r.id, "K%09u", i);
    std::snprintf(r.name, sizeof r.name, "Customer %u", i * 7919u % 1000003u);
    // The product wraps modulo 2^32, which unsigned arithmetic defines, and so scatters the
    // amounts. For I = 1: 2654435761 % 10000000 = 4435761, then 44357.61 - 20000 = 24357.61. The
    // results run from -20000.00 to 79999.99, which fits N(12,2).
    r.amount = static_cast<double>((i * 2654435761u) % 10000000u) / 100.0 - 20000.0;
    r.created = engine::julianDay(2000, 1, 1) + static_cast<std::int32_t>(i % 9000);
    return r;
}

// What one phase sends back. The checksum is the sum a scan computed and stays 0 for the append
// phases, whose bodies ignore it.
struct Outcome {
    double seconds = 0;
    long peakKb = 0;
    double checksum = 0;
    bool ok = false;
};

// Runs BODY in a child; the child writes seconds and checksum into a pipe.
Outcome measure(const std::function<bool(double& checksum)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        double checksum = 0;
        // The clock starts inside the child, so the cost of the fork is left out, while whatever
        // BODY does to create, open and close its files is counted.
        auto start = Clock::now();
        bool ok = body(checksum);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The flag travels as a double so that one 24-byte write carries the whole result; a pipe
        // passes so small a write in one piece.
        double out[3] = {seconds, checksum, ok ? 1.0 : 0.0};
        ssize_t w = ::write(fds[1], out, sizeof out);
        ::_exit(w == sizeof out ? 0 : 1);
    }
    ::close(fds[1]);
    double in[3] = {0, 0, 0};
    // This blocks until the child writes. Because the parent has closed its own write end, a child
    // that dies first makes the read answer 0 instead of hanging.
    ssize_t got = ::read(fds[0], in, sizeof in);
    ::close(fds[0]);
    int status = 0;
    // wait4 fills in the usage of this one child. RUSAGE_CHILDREN would give the largest peak of
    // all the children so far, hiding the smaller phases.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Outcome o;
    o.seconds = in[0];
    o.checksum = in[1];
    // A phase counts only when the full result arrived, BODY answered true and the child exited
    // normally with status 0.
    o.ok = got == sizeof in && in[2] == 1.0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    o.peakKb = usage.ru_maxrss;
    return o;
}

bool engineAppend(const std::string& path, std::uint32_t rows) {
    std::vector<engine::FieldSpec> fields = {
        {"ID", 'C', 10}, {"NAME", 'C', 30}, {"AMOUNT", 'N', 12, 2}, {"CREATED", 'D'}};
    auto t = engine::Table::create(path, fields);
    if (!t.ok()) return false;
    engine::Table& table = **t;
    // The two values live outside the loop so that their strings can reuse their buffers from row
    // to row.
    engine::Value id = engine::Value::character({}), name = engine::Value::character({});
    for (std::uint32_t i = 1; i <= rows; ++i) {
        Row r = makeRow(i);
        id.text.assign(r.id);
        name.text.assign(r.name);
        // Field numbers 0 to 3 follow the order of the list above; a change to that list must be
        // carried over here.
        if (!table.appendBlank().ok() || !table.setValue(0, id).ok() ||
            !table.setValue(1, name).ok() ||
            !table.setValue(2, engine::Value::num(r.amount, 2)).ok() ||
            !table.setValue(3, engine::Value::date(r.created)).ok())
            return false;
    }
    return table.close().ok();
}

bool engineScan(const std::string& path, double& sum) {
    auto t = engine::Table::open(path, engine::OpenMode{true, true});
    if (!t.ok()) return false;
    engine::Table& table = **t;
    int amount = table.fieldIndex("AMOUNT");
    // Record numbers start at 1, so the last one equals recordCount().
    for (std::uint32_t n = 1; n <= table.recordCount(); ++n) {
        if (!table.goTo(n).ok()) return false;
        if (table.isDeleted()) continue;
        double d = 0;
        if (!table.numberAt(amount, d)) return false;
        sum += d;
    }
    return true;
}

// The machine's bound on a scan: the file read in 1 MiB blocks, every byte added up.
bool plainRead(const std::string& path, double& sum) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<unsigned char> block(std::size_t{1} << 20);
    std::uint64_t total = 0;
    while (true) {
        ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        // The total ends up in the checksum, which keeps the compiler from dropping this loop and
        // leaving only the cost of the reads.
        for (ssize_t i = 0; i < got; ++i) total += block[static_cast<std::size_t>(i)];
    }
    ::close(fd);
    sum = static_cast<double>(total);
    return true;
}

// sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE, not SQLITE_OK, so all three pass.
bool check(int rc, sqlite3* db) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    return false;
}

bool sqliteAppend(const std::string& path, std::uint32_t rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    // BEGIN opens the single transaction that holds every insert until the COMMIT below; without
    // it each row would be a transaction of its own.
    bool ok = check(sqlite3_exec(db,
                                 "CREATE TABLE t(id TEXT, name TEXT, amount REAL, created TEXT);"
                                 "BEGIN;",
                                 nullptr, nullptr, nullptr),
                    db);
    sqlite3_stmt* st = nullptr;
    ok = ok && check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &st, nullptr), db);
    for (std::uint32_t i = 1; ok && i <= rows; ++i) {
        Row r = makeRow(i);
        std::string created = engine::dtosFromJulian(r.created);
        // SQLITE_TRANSIENT makes SQLite copy the text, as the row and the date string last only
        // for this pass of the loop.
        sqlite3_bind_text(st, 1, r.id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, r.name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, r.amount);
        sqlite3_bind_text(st, 4, created.c_str(), -1, SQLITE_TRANSIENT);
        ok = check(sqlite3_step(st), db);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // After a failure COMMIT is skipped, and closing the connection rolls the open transaction
    // back.
    ok = ok && check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return ok;
}

bool sqliteScan(const std::string& path, double& sum) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt* st = nullptr;
    bool ok = check(sqlite3_prepare_v2(db, "SELECT SUM(amount) FROM t", -1, &st, nullptr), db);
    if (ok && sqlite3_step(st) == SQLITE_ROW) sum = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

// The row count cancels out, so the ratio is the peer's time over ours: 0.5 s against 1.5 s gives
// 3.00x. GOAL is the least ratio that counts as met.
void report(const char* what, std::uint32_t rows, const Outcome& ours, const Outcome& peer,
            double goal) {
    double ourRate = rows / ours.seconds, peerRate = rows / peer.seconds;
    double ratio = ourRate / peerRate;
    std::printf(
        "%-8s engine %10.0f rows/s (%6.3f s, peak %6ld KB)   sqlite %10.0f rows/s "
        "(%6.3f s, peak %6ld KB)   ratio %.2fx (goal %.1fx) %s\n",
        what, ourRate, ours.seconds, ours.peakKb, peerRate, peer.seconds, peer.peakKb, ratio, goal,
        ratio >= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t rows =
        argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1'000'000u;
    std::string dir;
    // Without a second argument the run makes its own directory and removes it at the end; a
    // directory given by the caller stays, with both files in it.
    bool temp = argc <= 2;
    if (temp) {
        auto d = engine::io::makeTempDirectory("kes-bench-");
        if (!d.ok()) return 1;
        dir = *d;
    } else {
        dir = argv[2];
    }
    // Both files are deleted before the first phase, since an earlier run may have left them in a
    // given directory, and CREATE TABLE t fails when t already exists.
    std::string dbf = engine::io::joinPath(dir, "bench.dbf");
    std::string db = engine::io::joinPath(dir, "bench.sqlite");
    (void)engine::io::removeFile(dbf);
    (void)engine::io::removeFile(db);
    std::printf("%u rows of id C(10), name C(30), amount N(12,2), created D in %s\n", rows,
                dir.c_str());
    // The appends must come first: the scans and the plain read work on the files they leave
    // behind.
    Outcome ourAppend = measure([&](double&) { return engineAppend(dbf, rows); });
    Outcome peerAppend = measure([&](double&) { return sqliteAppend(db, rows); });
    Outcome ourScan = measure([&](double& sum) { return engineScan(dbf, sum); });
    Outcome peerScan = measure([&](double& sum) { return sqliteScan(db, sum); });
    Outcome bound = measure([&](double& sum) { return plainRead(dbf, sum); });
    if (!ourAppend.ok || !peerAppend.ok || !ourScan.ok || !peerScan.ok || !bound.ok) {
        std::fprintf(stderr, "a phase failed\n");
        return 1;
    }
    report("append", rows, ourAppend, peerAppend, 1.0);
    report("scan", rows, ourScan, peerScan, 2.0);
    // This is a ratio of times, so lower is better, unlike in report(): 0.060 s against 0.050 s
    // gives 1.20x and meets the goal.
    double overRead = ourScan.seconds / bound.seconds;
    std::printf(
        "scan against read() of the file in 1 MiB blocks: engine %.3f s, read %.3f s, ratio "
        "%.2fx the time (goal <= 1.25x) %s\n",
        ourScan.seconds, bound.seconds, overRead, overRead <= 1.25 ? "met" : "NOT MET");
    // The sums are of binary fractions and may round differently on each side, so a gap under 0.5
    // passes as equal.
    std::printf("sums: engine %.2f, sqlite %.2f%s\n", ourScan.checksum, peerScan.checksum,
                std::abs(ourScan.checksum - peerScan.checksum) < 0.5 ? "" : "  (DIFFER)");
    if (temp) (void)engine::io::removeTree(dir);
    // A missed goal or differing sums are only printed; the exit status is nonzero only when the
    // directory or a phase failed.
    return 0;
}
