// Shared records across processes: reads without a lock while another program writes and
// appends with only the format's locks, a file cut short under a reader, and a sweep that
// holds the table and writes its records in runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/fault_layer.h"
#include "engine/io/test_support.h"
#include "engine/table/index_hook.h"
#include "engine/table/table.h"

namespace engine {
namespace {

using engine::testing::TempDir;

pid_t spawn(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// KEY names the record and its version ("R<recno>#<VAL>"), CHK is twice VAL, and eight FILL
// fields hold VAL's last digit throughout, so a record made of two versions breaks one of them.
// A record is about 2 KB long: a write of it takes long enough to be caught half-way.
constexpr int kFillFields = 8;
constexpr int kFillWidth = 250;
constexpr int kFill = kFillFields * kFillWidth;
std::string key(std::uint32_t n, int v) {
    return "R" + std::to_string(n) + "#" + std::to_string(v);
}

// The values of version V of record N.
std::vector<Table::FieldValue> row(std::uint32_t n, int v) {
    std::vector<Table::FieldValue> values = {
        {0, Value::character(key(n, v))}, {1, Value::num(v)}, {2, Value::num(2 * v)}};
    for (int i = 0; i < kFillFields; ++i)
        values.emplace_back(
            3 + i, Value::character(std::string(kFillWidth, static_cast<char>('0' + v % 10))));
    return values;
}

std::string image(std::uint32_t n, int v) {
    char text[64];
    std::snprintf(text, sizeof text, " %-12s%8d%8d", key(n, v).c_str(), v, 2 * v);
    return text + std::string(kFill, static_cast<char>('0' + v % 10));
}

void makeTable(const std::string& path, std::uint32_t records) {
    std::vector<FieldSpec> fields = {{"KEY", 'C', 12}, {"VAL", 'N', 8}, {"CHK", 'N', 8}};
    for (int i = 1; i <= kFillFields; ++i)
        fields.push_back({"FILL" + std::to_string(i), 'C', kFillWidth});
    auto t = Table::create(path, fields);
    ASSERT_TRUE(t.ok());
    for (std::uint32_t n = 1; n <= records; ++n) ASSERT_TRUE((*t)->appendValues(row(n, 0)).ok());
    ASSERT_TRUE((*t)->close().ok());
}

// Empty when the current record of T is whole version of record N, else what is wrong.
std::string broken(const Table& t, std::uint32_t n) {
    double v = 0, c = 0;
    t.numberAt(1, v);
    t.numberAt(2, c);
    std::string k(t.textView(0));
    k.erase(k.find_last_not_of(' ') + 1);
    const auto rec = t.record();
    const std::string fill(reinterpret_cast<const char*>(rec.data()) + 29, kFill);
    const int vi = static_cast<int>(v);
    if (c == 2 * v && k == key(n, vi) &&
        fill == std::string(kFill, static_cast<char>('0' + vi % 10)))
        return {};
    return "record " + std::to_string(n) + ": KEY " + k + " VAL " + std::to_string(v) + " CHK " +
           std::to_string(c) + " FILL " + fill.substr(0, 3) + "...";
}

bool lockByte(int fd, std::uint64_t at, bool wait) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(at);
    fl.l_len = 1;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

void unlockByte(int fd, std::uint64_t at) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(at);
    fl.l_len = 1;
    (void)::fcntl(fd, F_OFD_SETLK, &fl);
}

std::uint32_t countOf(int fd) {
    std::uint8_t b[4] = {};
    if (::pread(fd, b, 4, 4) != 4) return 0;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Another program, the format's way: a replace takes the record's lock byte and writes the
// whole record in one write; an append takes the header's lock byte, writes the record, the
// end marker and then the count. Runs until UNTIL; answers 0, or 2 on an error.
int otherProgram(const std::string& path, std::chrono::steady_clock::time_point until,
                 unsigned seed) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return 2;
    std::uint8_t head[12] = {};
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return 2;
    const std::uint64_t headerLength = head[8] | (head[9] << 8);
    const std::uint64_t length = head[10] | (head[11] << 8);
    std::mt19937 rng(seed);
    while (std::chrono::steady_clock::now() < until) {
        const int v = static_cast<int>(rng() % 9999);
        if (rng() % 8 == 0) {
            if (!lockByte(fd, 0x40000000, true)) return 2;
            const std::uint32_t n = countOf(fd) + 1;
            const std::string rec = image(n, v);
            const std::uint64_t at = headerLength + (n - 1) * length;
            const std::uint8_t count[4] = {
                static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
            const char eof = 0x1A;
            const bool wrote = ::pwrite(fd, rec.data(), length, static_cast<off_t>(at)) ==
                                   static_cast<ssize_t>(length) &&
                               ::pwrite(fd, &eof, 1, static_cast<off_t>(at + length)) == 1 &&
                               ::pwrite(fd, count, 4, 4) == 4;
            unlockByte(fd, 0x40000000);
            if (!wrote) return 2;
        } else {
            // Half of the replaces on three records a reader reads often.
            const std::uint32_t n =
                static_cast<std::uint32_t>(rng() % 2 ? rng() % 3 + 1 : rng() % countOf(fd) + 1);
            const std::uint64_t at = headerLength + (n - 1) * length;
            const std::string rec = image(n, v);
            if (!lockByte(fd, 0x40000000 + at, true)) return 2;
            const bool wrote = ::pwrite(fd, rec.data(), length, static_cast<off_t>(at)) ==
                               static_cast<ssize_t>(length);
            unlockByte(fd, 0x40000000 + at);
            if (!wrote) return 2;
        }
    }
    ::close(fd);
    return 0;
}

// A reader that holds no lock, beside another program replacing and appending: every record it
// gives is one whole version, and a record the header counts is there to be read, however far
// the table grows past what the reader first saw of it.
TEST(SharedRecords, ReadsWithoutALockAreWholeAndFindEveryRecordTheHeaderCounts) {
    TempDir dir;
    const std::string path = dir.file("r.dbf");
    makeTable(path, 200);
    const char* env = std::getenv("KES_SOAK_SECONDS");
    const double seconds = env ? std::atof(env) : 1.5;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    const pid_t writer = spawn([&] { return otherProgram(path, until, 7); });
    // The reader in a process of its own, so a crash is a failed status, not a lost test run.
    const pid_t reader = spawn([&] {
        auto t = Table::open(path, OpenMode{false, true});
        if (!t.ok()) return 2;
        const int fd = ::open(path.c_str(), O_RDONLY);
        std::mt19937 rng(3);
        long reads = 0;
        std::uint32_t seen = 0;
        while (std::chrono::steady_clock::now() < until) {
            // The last record the header counts now: the table must have it.
            const std::uint32_t counted = countOf(fd);
            if (counted > seen) {
                if (!(*t)->goTo(counted).ok()) {
                    std::fprintf(stderr, "record %u of %u not read\n", counted, counted);
                    return 1;
                }
                if (std::string why = broken(**t, counted); !why.empty()) {
                    std::fprintf(stderr, "torn %s\n", why.c_str());
                    return 1;
                }
                seen = counted;
            }
            const auto n = static_cast<std::uint32_t>(rng() % 2 ? rng() % 3 + 1 : rng() % seen + 1);
            if (!(*t)->goTo(n).ok()) return 2;
            if (std::string why = broken(**t, n); !why.empty()) {
                std::fprintf(stderr, "torn %s\n", why.c_str());
                return 1;
            }
            ++reads;
        }
        // The table grew well past the reader's first view of it.
        return seen > 200 && reads > 1000 ? 0 : 3;
    });
    EXPECT_EQ(waitFor(writer), 0) << "the other program failed";
    EXPECT_EQ(waitFor(reader), 0) << "1: a torn or missing record, 3: too little was read";
}

// A program that ignores the format cuts the table short while a reader has it open: each
// read of a record gone is an error naming the table cut short, the records left still read,
// and the process goes on.
TEST(SharedRecords, AFileCutShortUnderAReaderIsAnErrorNotACrash) {
    TempDir dir;
    const std::string path = dir.file("c.dbf");
    makeTable(path, 400);
    const pid_t reader = spawn([&] {
        auto t = Table::open(path, OpenMode{false, true});
        if (!t.ok()) return 2;
        for (std::uint32_t n = 1; n <= 400; ++n)
            if (!(*t)->goTo(n).ok() || !broken(**t, n).empty()) return 2;
        // Cut to 50 records, from another process.
        const std::uint64_t keep = (*t)->headerLength() + 50ull * (*t)->recordLength();
        if (waitFor(spawn([&] {
                return ::truncate(path.c_str(), static_cast<off_t>(keep)) == 0 ? 0 : 2;
            })) != 0)
            return 2;
        for (std::uint32_t n = 400; n >= 1; --n) {
            const Status st = (*t)->goTo(n);
            if (n <= 50) {
                if (!st.ok() || !broken(**t, n).empty()) return 4;
            } else if (st.ok() || st.error().number != err::kTableCorrupted) {
                std::fprintf(stderr, "record %u: %s\n", n,
                             st.ok() ? "read" : st.error().message.c_str());
                return 5;
            }
        }
        return 0;
    });
    EXPECT_EQ(waitFor(reader), 0) << "a status above 128 is the signal that stopped the reader";
}

// Holds the table's lock the way other programs' file locks do: a plain OFD lock over the
// byte range of the record and header locks.
bool rangeLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x40000000 + 400;
    fl.l_len = 1;
    const bool free = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    ::close(fd);
    return !free;
}

// A sweep that holds the table and collects its writes: other programs cannot lock a record
// meanwhile; its own reads see every change; after the lock goes every change is in the file
// for another process to read, whole.
TEST(SharedRecords, ASweepHoldingTheTableWritesEveryChangeByTheTimeItLetsGo) {
    TempDir dir;
    const std::string path = dir.file("s.dbf");
    makeTable(path, 1500);
    auto t = Table::open(path, OpenMode{false, false});
    ASSERT_TRUE(t.ok());
    Table& table = **t;
    ASSERT_TRUE(*table.lockFile());
    table.setCollectWrites(true);
    EXPECT_TRUE(rangeLocked(path));
    for (std::uint32_t n = 1; n <= 1500; ++n) {
        ASSERT_TRUE(table.goTo(n).ok());
        const int v = static_cast<int>(n % 97) + 1;
        ASSERT_TRUE(table.setValues(row(n, v)).ok());
        // Back over records of the run and of runs written already: each as changed.
        if (n % 250 == 0) {
            for (std::uint32_t back : {n, n - 1, n / 2, 1u}) {
                ASSERT_TRUE(table.goTo(back).ok());
                const int bv = static_cast<int>(back % 97) + 1;
                EXPECT_EQ(broken(table, back), "") << back;
                EXPECT_EQ(table.textView(0).substr(0, key(back, bv).size()), key(back, bv));
                auto disk = table.diskImage(back);
                ASSERT_TRUE(disk.ok());
                EXPECT_EQ(std::string(disk->begin(), disk->end()), image(back, bv)) << back;
            }
        }
    }
    table.setCollectWrites(false);
    ASSERT_TRUE(table.unlockAll().ok());
    EXPECT_FALSE(rangeLocked(path));
    const int other = waitFor(spawn([&] {
        auto r = Table::open(path, OpenMode{false, true});
        if (!r.ok()) return 2;
        for (std::uint32_t n = 1; n <= 1500; ++n) {
            if (!(*r)->goTo(n).ok()) return 2;
            const int v = static_cast<int>(n % 97) + 1;
            if (!broken(**r, n).empty() ||
                (*r)->textView(0).substr(0, key(n, v).size()) != key(n, v))
                return 1;
        }
        return 0;
    }));
    EXPECT_EQ(other, 0);
}

// Answers for keysMove what MOVES says, and counts the writes that reach the file before the
// keys are applied.
class KeyWatcher : public IndexMaintainer {
public:
    explicit KeyWatcher(std::string path) : m_path(std::move(path)) {}
    bool moves = false;
    std::vector<std::string> fileAtApply;  // KEY of the changed record in the file then
    Status beforeChange(Table&, std::uint32_t) override { return {}; }
    Status prepareChange(Table&, std::uint32_t, bool) override { return {}; }
    bool keysMove() const override { return moves; }
    Status applyChange(Table& t, std::uint32_t r) override {
        if (moves) {
            const auto bytes = engine::testing::readAll(m_path);
            const std::size_t at = t.headerLength() + (r - 1) * std::size_t{t.recordLength()} + 1;
            fileAtApply.emplace_back(reinterpret_cast<const char*>(bytes.data()) + at, 12);
        }
        return {};
    }
    void finishChange(Table&, bool) override {}
    Status preparePack(Table&, std::vector<std::pair<std::string, std::string>>&) override {
        return {};
    }
    Status afterPack(Table&) override { return {}; }

private:
    std::string m_path;
};

// A change whose keys move is in the file before its keys, even while a run waits, and the run
// holding an older image of the same record does not overwrite it later.
TEST(SharedRecords, AChangeThatMovesKeysIsWrittenAtOnceAndTheRunBeforeIt) {
    TempDir dir;
    const std::string path = dir.file("k.dbf");
    makeTable(path, 20);
    auto t = Table::open(path, OpenMode{false, false});
    ASSERT_TRUE(t.ok());
    Table& table = **t;
    KeyWatcher keys(path);
    table.addMaintainer(&keys);
    ASSERT_TRUE(*table.lockFile());
    table.setCollectWrites(true);
    for (std::uint32_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(table.goTo(n).ok());
        ASSERT_TRUE(table.setValue(0, Value::character("run" + std::to_string(n))).ok());
    }
    // Record 3 again, now moving a key: the run goes first, then record 3 at once.
    keys.moves = true;
    ASSERT_TRUE(table.goTo(3).ok());
    ASSERT_TRUE(table.setValue(0, Value::character("moved3")).ok());
    ASSERT_EQ(keys.fileAtApply.size(), 1u);
    EXPECT_EQ(keys.fileAtApply[0].substr(0, 6), "moved3");
    const auto bytes = engine::testing::readAll(path);
    const auto keyOnDisk = [&](std::uint32_t n) {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + table.headerLength() +
                               (n - 1) * std::size_t{table.recordLength()} + 1,
                           4);
    };
    EXPECT_EQ(keyOnDisk(1), "run1");
    EXPECT_EQ(keyOnDisk(5), "run5");
    keys.moves = false;
    ASSERT_TRUE(table.unlockAll().ok());
    table.removeMaintainer(&keys);
    ASSERT_TRUE(table.close().ok());
    auto r = Table::open(path, OpenMode{false, true});
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE((*r)->goTo(3).ok());
    EXPECT_EQ((*r)->textView(0).substr(0, 6), "moved3");
}

// A run whose write fails is taken back whole: the file keeps the old records of that run, the
// runs written before it stand, and the table refuses further changes.
TEST(SharedRecords, ARunWhoseWriteFailsLeavesItsRecordsOldAndTheTableRefusingWrites) {
    TempDir dir;
    const std::string path = dir.file("f.dbf");
    makeTable(path, 600);
    io::FaultLayer faults(io::osFileLayer());
    io::ScopedFileLayer scope(faults);
    auto t = Table::open(path, OpenMode{false, false});
    ASSERT_TRUE(t.ok());
    Table& table = **t;
    ASSERT_TRUE(*table.lockFile());
    table.setCollectWrites(true);
    std::uint32_t failedAt = 0;
    for (std::uint32_t n = 1; n <= 600 && failedAt == 0; ++n) {
        if (n == 400) faults.arm(io::Fault::WritesFail, 1);
        ASSERT_TRUE(table.goTo(n).ok());
        if (!table.setValue(0, Value::character(key(n, 1))).ok()) failedAt = n;
    }
    const Status flushed = table.flush();
    EXPECT_TRUE(failedAt != 0 || !flushed.ok());
    EXPECT_FALSE(table.setValue(0, Value::character("later")).ok());
    faults.disarm();
    (void)table.close();
    auto r = Table::open(path, OpenMode{false, true});
    ASSERT_TRUE(r.ok());
    int fresh = 0;
    for (std::uint32_t n = 1; n <= 600; ++n) {
        ASSERT_TRUE((*r)->goTo(n).ok());
        std::string k((*r)->textView(0));
        k.erase(k.find_last_not_of(' ') + 1);
        ASSERT_TRUE(k == key(n, 0) || k == key(n, 1)) << n << " " << k;
        // Old from the failed run on: nothing after a record kept old is new.
        if (k == key(n, 1)) {
            EXPECT_EQ(fresh, static_cast<int>(n) - 1) << n;
            ++fresh;
        }
    }
    EXPECT_GT(fresh, 0);
    EXPECT_LT(fresh, 400);
}

}  // namespace
}  // namespace engine
