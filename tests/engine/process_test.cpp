// Behaviour across processes: exclusive against shared use, concurrent shared appends, and a
// pack killed at random moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine/io/fs.h"
#include "engine/io/test_support.h"
#include "engine/table/table.h"

namespace engine {
namespace {

using engine::testing::TempDir;

// Runs BODY in a child process; answers its exit status (BODY's result).
pid_t spawn(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int openStatus(const std::string& path, bool exclusive) {
    auto t = Table::open(path, OpenMode{exclusive, false});
    if (t.ok()) return 0;
    return t.error().number == err::kFileInUseByAnother ? 108 : 1;
}

void makeTable(const std::string& path, int records, bool withMemo) {
    std::vector<FieldSpec> fields = {{"ID", 'N', 8}, {"NAME", 'C', 20}};
    if (withMemo) fields.push_back({"NOTE", 'M'});
    auto t = Table::create(path, fields);
    ASSERT_TRUE(t.ok());
    for (int i = 1; i <= records; ++i) {
        ASSERT_TRUE((*t)->appendBlank().ok());
        ASSERT_TRUE((*t)->setValue(0, Value::num(i)).ok());
        ASSERT_TRUE((*t)->setValue(1, Value::character("name " + std::to_string(i))).ok());
        if (withMemo) {
            std::string note = "note " + std::to_string(i) + std::string(i % 150, '#');
            ASSERT_TRUE((*t)->setValue(2, Value::character(note)).ok());
        }
        if (i % 3 == 0) {
            ASSERT_TRUE((*t)->deleteRecord().ok());
        }
    }
    ASSERT_TRUE((*t)->close().ok());
}

TEST(Processes, ExclusiveUseExcludesEveryOtherOpen) {
    TempDir dir;
    std::string path = dir.file("t.dbf");
    makeTable(path, 3, false);
    {
        auto mine = Table::open(path, OpenMode{true, false});
        ASSERT_TRUE(mine.ok());
        EXPECT_EQ(waitFor(spawn([&] { return openStatus(path, false); })), 108);
        EXPECT_EQ(waitFor(spawn([&] { return openStatus(path, true); })), 108);
    }
    {
        auto mine = Table::open(path, OpenMode{false, false});
        ASSERT_TRUE(mine.ok());
        EXPECT_EQ(waitFor(spawn([&] { return openStatus(path, true); })), 108);
        EXPECT_EQ(waitFor(spawn([&] { return openStatus(path, false); })), 0);
    }
    EXPECT_EQ(waitFor(spawn([&] { return openStatus(path, true); })), 0);
}

TEST(Processes, SharedAppendsLoseNoRecord) {
    TempDir dir;
    std::string path = dir.file("log.dbf");
    {
        std::vector<FieldSpec> fields = {{"WHO", 'C', 12}};
        ASSERT_TRUE(Table::create(path, fields).ok());
    }
    constexpr int kChildren = 3, kEach = 200;
    std::vector<pid_t> kids;
    for (int c = 0; c < kChildren; ++c) {
        kids.push_back(spawn([&, c] {
            auto t = Table::open(path, OpenMode{false, false});
            if (!t.ok()) {
                std::fprintf(stderr, "child %d: %s\n", c, t.error().message.c_str());
                return 1;
            }
            for (int i = 0; i < kEach; ++i) {
                if (!(*t)->appendBlank().ok()) return 2;
                std::string who = std::to_string(c) + "-" + std::to_string(i);
                if (!(*t)->setValue(0, Value::character(who)).ok()) return 3;
            }
            return (*t)->close().ok() ? 0 : 4;
        }));
    }
    for (pid_t k : kids) EXPECT_EQ(waitFor(k), 0);
    auto t = Table::open(path, OpenMode{true, true});
    ASSERT_TRUE(t.ok());
    ASSERT_EQ((*t)->recordCount(), static_cast<std::uint32_t>(kChildren * kEach));
    std::set<std::string> seen;
    for (std::uint32_t n = 1; n <= (*t)->recordCount(); ++n) {
        ASSERT_TRUE((*t)->goTo(n).ok());
        std::string who((*t)->textView(0));
        seen.insert(who.substr(0, who.find(' ')));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kChildren * kEach));
    EXPECT_EQ(engine::testing::readAll(path).size(),
              (*t)->headerLength() + (*t)->recordCount() * (*t)->recordLength() + 1u);
}

// Opening a table shared while another process appends always succeeds and shows a consistent
// table: every record the count promises is there.
TEST(Processes, SharedOpensDuringAppendsSucceed) {
    TempDir dir;
    std::string path = dir.file("busy.dbf");
    {
        std::vector<FieldSpec> fields = {{"WHO", 'C', 12}, {"NOTE", 'M'}};
        ASSERT_TRUE(Table::create(path, fields).ok());
    }
    constexpr int kAppends = 400;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = spawn([&] {
        auto t = Table::open(path, OpenMode{false, false});
        char go = 1;
        if (::write(ready[1], &go, 1) != 1 || !t.ok()) return 1;
        for (int i = 1; i <= kAppends; ++i) {
            if (!(*t)->appendBlank().ok()) return 2;
            std::string who = "w" + std::to_string(i);
            if (!(*t)->setValue(0, Value::character(who)).ok()) return 3;
            if (!(*t)->setValue(1, Value::character(who + " note")).ok()) return 4;
        }
        return (*t)->close().ok() ? 0 : 5;
    });
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    int opens = 0, failures = 0;
    std::uint32_t seen = 0;
    std::string firstError;
    while (seen < kAppends && opens < 100000) {
        for (bool readOnly : {false, true}) {
            auto t = Table::open(path, OpenMode{false, readOnly});
            ++opens;
            if (!t.ok()) {
                if (failures++ == 0) firstError = t.error().message;
                continue;
            }
            std::uint32_t n = (*t)->recordCount();
            EXPECT_GE(n, seen);
            seen = std::max(seen, n);
            if (n > 0) {
                ASSERT_TRUE((*t)->goTo(n).ok());
                // The newest record may still be blank: its values follow the append.
                std::string who((*t)->textView(0));
                who.erase(who.find_last_not_of(' ') + 1);
                if (!who.empty()) {
                    EXPECT_EQ(who, "w" + std::to_string(n));
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << opens << " opens; first: " << firstError;
    EXPECT_EQ(waitFor(writer), 0);
    auto t = Table::open(path, OpenMode{true, true});
    ASSERT_TRUE(t.ok());
    EXPECT_EQ((*t)->recordCount(), static_cast<std::uint32_t>(kAppends));
}

// Whether another program holds a table, asked without taking any lock.
TEST(Processes, TableInUseElsewhere) {
    TempDir dir;
    std::string path = dir.file("t.dbf");
    makeTable(path, 2, false);
    EXPECT_EQ(tableInUseElsewhere(dir.file("none.dbf")).status().number(), err::kFileNotFound);
    ASSERT_TRUE(tableInUseElsewhere(path).ok());
    EXPECT_FALSE(*tableInUseElsewhere(path));
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        int opened[2], done[2];
        ASSERT_EQ(::pipe(opened), 0);
        ASSERT_EQ(::pipe(done), 0);
        pid_t holder = spawn([&] {
            auto t = Table::open(path, OpenMode{exclusive, false});
            char c = t.ok() ? 1 : 0;
            if (::write(opened[1], &c, 1) != 1) return 1;
            if (::read(done[0], &c, 1) != 1) return 2;
            return t.ok() ? 0 : 3;
        });
        char c = 0;
        ASSERT_EQ(::read(opened[0], &c, 1), 1);
        ASSERT_EQ(c, 1);
        Result<bool> busy = tableInUseElsewhere(path);
        ASSERT_TRUE(busy.ok()) << busy.error().message;
        EXPECT_TRUE(*busy);
        // The question took nothing: the holder's users still open the way they did.
        EXPECT_EQ(waitFor(spawn([&] { return openStatus(path, false); })), exclusive ? 108 : 0);
        ASSERT_EQ(::write(done[1], &c, 1), 1);
        EXPECT_EQ(waitFor(holder), 0);
        for (int fd : {opened[0], opened[1], done[0], done[1]}) ::close(fd);
        EXPECT_FALSE(*tableInUseElsewhere(path));
    }
    // A table this process has open counts as well.
    auto mine = Table::open(path, OpenMode{false, true});
    ASSERT_TRUE(mine.ok());
    EXPECT_TRUE(*tableInUseElsewhere(path));
}

// Another program's open modes, as it takes them with nothing but the OS: flock() of the whole
// file, or a classic POSIX lock of the format's open-mode byte.
enum class PeerLock { FlockShared, FlockExclusive, ByteShared, ByteExclusive };
constexpr PeerLock kPeerLocks[] = {PeerLock::FlockShared, PeerLock::FlockExclusive,
                                   PeerLock::ByteShared, PeerLock::ByteExclusive};
const char* peerName(PeerLock l) {
    switch (l) {
        case PeerLock::FlockShared:
            return "flock shared";
        case PeerLock::FlockExclusive:
            return "flock exclusive";
        case PeerLock::ByteShared:
            return "byte lock shared";
        default:
            return "byte lock exclusive";
    }
}
bool exclusivePeer(PeerLock l) {
    return l == PeerLock::FlockExclusive || l == PeerLock::ByteExclusive;
}

// Takes L on FD without waiting; true when granted.
bool peerTake(int fd, PeerLock l) {
    if (l == PeerLock::FlockShared || l == PeerLock::FlockExclusive)
        return ::flock(fd, (l == PeerLock::FlockShared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
    struct flock fl {};
    fl.l_type = l == PeerLock::ByteShared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kTableOpenModeLock);
    fl.l_len = 1;
    return ::fcntl(fd, F_SETLK, &fl) == 0;
}

TEST(Processes, OtherProgramsOpenModesInEitherFormExcludeAsTheyShould) {
    TempDir dir;
    std::string path = dir.file("t.dbf");
    makeTable(path, 2, false);
    // The other program holds the table; this engine opens it.
    for (PeerLock l : kPeerLocks) {
        SCOPED_TRACE(peerName(l));
        int held[2], done[2];
        ASSERT_EQ(::pipe(held), 0);
        ASSERT_EQ(::pipe(done), 0);
        pid_t peer = spawn([&] {
            int fd = ::open(path.c_str(), O_RDWR);
            char c = fd >= 0 && peerTake(fd, l) ? 1 : 0;
            if (::write(held[1], &c, 1) != 1) return 1;
            if (::read(done[0], &c, 1) != 1) return 2;
            return 0;
        });
        char c = 0;
        ASSERT_EQ(::read(held[0], &c, 1), 1);
        ASSERT_EQ(c, 1);
        EXPECT_EQ(openStatus(path, true), 108);
        EXPECT_EQ(openStatus(path, false), exclusivePeer(l) ? 108 : 0);
        EXPECT_TRUE(*tableInUseElsewhere(path));
        ASSERT_EQ(::write(done[1], &c, 1), 1);
        EXPECT_EQ(waitFor(peer), 0);
        for (int fd : {held[0], held[1], done[0], done[1]}) ::close(fd);
    }
    // This engine holds the table; the other program tries each form.
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "held exclusive" : "held shared");
        auto mine = Table::open(path, OpenMode{exclusive, false});
        ASSERT_TRUE(mine.ok());
        for (PeerLock l : kPeerLocks) {
            SCOPED_TRACE(peerName(l));
            int granted = waitFor(spawn([&] {
                int fd = ::open(path.c_str(), O_RDWR);
                return fd >= 0 && peerTake(fd, l) ? 1 : 0;
            }));
            EXPECT_EQ(granted, exclusive || exclusivePeer(l) ? 0 : 1);
        }
    }
}

// Processes creating the same new table at once: one creates it, none truncates it under
// another, and every process's record ends up in it.
TEST(Processes, RacingCreatorsKeepOneTable) {
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        std::string path = dir.file("new.dbf");
        constexpr int kProcs = 4;
        constexpr int kJoined = 10;  // did not create the table, appended to it
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> kids;
        for (int c = 0; c < kProcs; ++c) {
            kids.push_back(spawn([&, c] {
                char start = 0;
                if (::read(go[0], &start, 1) != 1) return 1;
                CreateOptions options;
                options.overwrite = false;
                std::vector<FieldSpec> fields = {{"WHO", 'N', 4}};
                auto made = Table::create(path, fields, options);
                if (made.ok() && !(*made)->close().ok()) return 2;
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                auto t = Table::open(path, OpenMode{false, false});
                while (!t.ok() && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    t = Table::open(path, OpenMode{false, false});
                }
                if (!t.ok()) return 3;
                if (!(*t)->appendBlank().ok() || !(*t)->setValue(0, Value::num(c)).ok()) return 4;
                if (!(*t)->close().ok()) return 5;
                return made.ok() ? 0 : kJoined;
            }));
        }
        std::string start(kProcs, '\1');
        ASSERT_EQ(::write(go[1], start.data(), start.size()), static_cast<ssize_t>(kProcs));
        // Exactly one creator succeeds: the one that made the file is never refused by a
        // process that opened it in the meantime.
        int creators = 0;
        for (pid_t k : kids) {
            const int code = waitFor(k);
            EXPECT_TRUE(code == 0 || code == kJoined) << "round " << round << " code " << code;
            creators += code == 0 ? 1 : 0;
        }
        EXPECT_EQ(creators, 1) << "round " << round;
        ::close(go[0]);
        ::close(go[1]);
        auto t = Table::open(path, OpenMode{true, true});
        ASSERT_TRUE(t.ok());
        EXPECT_EQ((*t)->recordCount(), static_cast<std::uint32_t>(kProcs)) << "round " << round;
    }
}

// After a kill the table holds either all original records or exactly the live ones, each with
// its own name and memo.
void expectIntact(const std::string& path, int records, OpenMode mode = {}) {
    auto t = Table::open(path, mode);
    ASSERT_TRUE(t.ok()) << t.error().message;
    Table& table = **t;
    bool packed = table.recordCount() != static_cast<std::uint32_t>(records);
    std::uint32_t expected = packed ? static_cast<std::uint32_t>(records - records / 3)
                                    : static_cast<std::uint32_t>(records);
    ASSERT_EQ(table.recordCount(), expected);
    std::uint32_t n = 0;
    for (int i = 1; i <= records; ++i) {
        if (packed && i % 3 == 0) continue;
        ASSERT_TRUE(table.goTo(++n).ok());
        ASSERT_EQ(table.value(0)->number, i);
        ASSERT_EQ(table.value(1)->text.substr(0, 5 + std::to_string(i).size()),
                  "name " + std::to_string(i));
        Result<Value> note = table.value(2);
        ASSERT_TRUE(note.ok()) << note.error().message;
        ASSERT_EQ(note->text, "note " + std::to_string(i) + std::string(i % 150, '#'));
    }
}

TEST(Processes, KillDuringPackLeavesOneCompleteTable) {
    TempDir dir;
    std::string master = dir.file("master.dbf");
    constexpr int kRecords = 1500;
    makeTable(master, kRecords, true);
    std::string path = dir.file("t.dbf");
    auto fresh = [&] {
        ASSERT_TRUE(io::copyFile(master, path).ok());
        ASSERT_TRUE(io::copyFile(dir.file("master.fpt"), dir.file("t.fpt")).ok());
    };
    auto packOnce = [&] {
        auto t = Table::open(path, OpenMode{true, false});
        if (!t.ok()) return 1;
        return (*t)->pack().ok() && (*t)->close().ok() ? 0 : 2;
    };
    // How long a pack takes here, to spread the kills over it.
    fresh();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(waitFor(spawn(packOnce)), 0);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    expectIntact(path, kRecords);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> delay(0, span + span / 4);
    for (int round = 0; round < 25; ++round) {
        fresh();
        pid_t kid = spawn(packOnce);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(kid, SIGKILL);
        waitFor(kid);
        SCOPED_TRACE("round " + std::to_string(round));
        // Every other round the first open after the kill is a shared read-only one.
        expectIntact(path, kRecords, round % 2 ? OpenMode{false, true} : OpenMode{});
        std::vector<io::DirEntry> leftovers = *io::listMatching(dir.path(), "t.*.k*");
        EXPECT_TRUE(leftovers.empty()) << leftovers.front().name;
    }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(Processes, RecordsChangedInATransactionStayLockedUntilItEnds) {
    TempDir dir;
    std::string path = dir.file("t.dbf");
    makeTable(path, 2, false);
    auto mine = Table::open(path, OpenMode{false, false});
    ASSERT_TRUE(mine.ok());
    auto tryLockInChild = [&] {
        return waitFor(spawn([&] {
            auto t = Table::open(path, OpenMode{false, false});
            if (!t.ok()) return 2;
            Result<bool> got = (*t)->lockRecord(1);
            return got.ok() && *got ? 0 : 1;
        }));
    };
    (*mine)->beginJournal();
    ASSERT_TRUE((*mine)->goTo(1).ok());
    ASSERT_TRUE((*mine)->setValue(1, Value::character("in transaction")).ok());
    EXPECT_EQ(tryLockInChild(), 1);
    ASSERT_TRUE((*mine)->endJournal().ok());
    ASSERT_TRUE((*mine)->unlockAll().ok());
    EXPECT_EQ(tryLockInChild(), 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(Processes, AutomaticLocksGiveUpWithRecordInUse) {
    TempDir dir;
    std::string path = dir.file("t.dbf");
    makeTable(path, 2, false);
    auto mine = Table::open(path, OpenMode{false, false});
    ASSERT_TRUE(mine.ok());
    ASSERT_TRUE(*(*mine)->lockRecord(2));
    int status = waitFor(spawn([&] {
        auto t = Table::open(path, OpenMode{false, false});
        if (!t.ok()) return 2;
        (*t)->setLockWait(100);
        if (!(*t)->goTo(2).ok()) return 3;
        Status st = (*t)->setValue(1, Value::character("blocked"));
        if (st.number() != err::kRecordInUseByAnother) return 4;
        if (!(*t)->goTo(1).ok()) return 5;
        return (*t)->setValue(1, Value::character("free")).ok() ? 0 : 6;
    }));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE((*mine)->goTo(1).ok());
    EXPECT_EQ((*mine)->textView(1).substr(0, 4), "free");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A rollback removes this user's appends only: other users cannot append behind them while the
// transaction runs, and what they appended before it stays.
TEST(Processes, RollbackOfSharedAppendsKeepsOtherUsersRecords) {
    TempDir dir;
    std::string path = dir.file("t.dbf");
    makeTable(path, 2, false);
    auto appendInChild = [&](int waitMs) {
        return waitFor(spawn([&] {
            auto t = Table::open(path, OpenMode{false, false});
            if (!t.ok()) return 2;
            (*t)->setLockWait(waitMs);
            if (!(*t)->appendBlank().ok()) return 1;
            return (*t)->setValue(1, Value::character("other")).ok() ? 0 : 3;
        }));
    };
    auto mine = Table::open(path, OpenMode{false, false});
    ASSERT_TRUE(mine.ok());
    (*mine)->beginJournal();
    EXPECT_EQ(appendInChild(2000), 0);  // before our first append: another user's record 3
    ASSERT_TRUE((*mine)->appendBlank().ok());
    ASSERT_TRUE((*mine)->setValue(1, Value::character("mine")).ok());
    EXPECT_EQ((*mine)->recno(), 4u);
    EXPECT_EQ(appendInChild(100), 1);  // the header stays locked until the transaction ends
    ASSERT_TRUE((*mine)->rollbackJournal().ok());
    EXPECT_EQ(appendInChild(2000), 0);
    ASSERT_TRUE((*mine)->refresh().ok());
    ASSERT_EQ((*mine)->recordCount(), 4u);
    ASSERT_TRUE((*mine)->goTo(3).ok());
    EXPECT_EQ((*mine)->textView(1).substr(0, 5), "other");
    ASSERT_TRUE((*mine)->goTo(4).ok());
    EXPECT_EQ((*mine)->textView(1).substr(0, 5), "other");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Pessimistic row buffering locks the record when editing starts and releases it when the
// move commits the row.
TEST(Processes, PessimisticRowBufferingHoldsTheRecordWhileEditing) {
    TempDir dir;
    std::string path = dir.file("t.dbf");
    makeTable(path, 2, false);
    auto mine = Table::open(path, OpenMode{false, false});
    ASSERT_TRUE(mine.ok());
    ASSERT_TRUE((*mine)->setBuffering(Buffering::PessimisticRow).ok());
    auto lockInChild = [&] {
        return waitFor(spawn([&] {
            auto t = Table::open(path, OpenMode{false, false});
            if (!t.ok()) return 2;
            Result<bool> got = (*t)->lockRecord(1);
            return got.ok() && *got ? 0 : 1;
        }));
    };
    ASSERT_TRUE((*mine)->goTo(1).ok());
    EXPECT_EQ(lockInChild(), 0);
    ASSERT_TRUE((*mine)->setValue(1, Value::character("editing")).ok());
    EXPECT_EQ(lockInChild(), 1);
    ASSERT_TRUE((*mine)->goTo(2).ok());  // commits the row
    EXPECT_EQ(lockInChild(), 0);
    auto other = Table::open(path, OpenMode{false, true});
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->goTo(1).ok());
    EXPECT_EQ((*other)->textView(1).substr(0, 7), "editing");
}

// Readers in other processes check a rule that ties three fields of a record together while
// writers replace those fields: the engine's (several values, one change) and one that writes
// the way other programs do (record lock, the whole record in one write). No reader ever sees
// a record half changed (not even one caught inside the system's own copy of a write, which the
// engine's shared reads read again). KES_SOAK_SECONDS sets how long it runs (scripts/soak.sh:
// a minute).
TEST(Processes, ReadersNeverSeeAHalfChangedRecord) {
    TempDir dir;
    const std::string path = dir.file("soak.dbf");
    constexpr int kRecords = 2000;
    // KEY names the record and the value: "R<recno>#<VAL>"; CHK = 2 * VAL.
    const auto key = [](std::uint32_t n, int v) {
        return "R" + std::to_string(n) + "#" + std::to_string(v);
    };
    {
        std::vector<FieldSpec> fields = {{"KEY", 'C', 12}, {"VAL", 'N', 8}, {"CHK", 'N', 8}};
        auto t = Table::create(path, fields);
        ASSERT_TRUE(t.ok());
        for (std::uint32_t n = 1; n <= kRecords; ++n) {
            const Table::FieldValue row[] = {
                {0, Value::character(key(n, 0))}, {1, Value::num(0)}, {2, Value::num(0)}};
            ASSERT_TRUE((*t)->appendValues(row).ok());
        }
        ASSERT_TRUE((*t)->close().ok());
    }
    const char* env = std::getenv("KES_SOAK_SECONDS");
    const double seconds = env ? std::atof(env) : 1.5;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    // Exit status: 0 none torn, 1 a torn record, 2 an error.
    const auto reader = [&](int seed) {
        auto t = Table::open(path, OpenMode{false, true});
        if (!t.ok()) return 2;
        std::mt19937 rng(static_cast<unsigned>(seed));
        while (std::chrono::steady_clock::now() < until) {
            const auto n = static_cast<std::uint32_t>(rng() % kRecords + 1);
            if (!(*t)->goTo(n).ok()) return 2;
            double v = 0, c = 0;
            (*t)->numberAt(1, v);
            (*t)->numberAt(2, c);
            std::string k((*t)->textView(0));
            k.erase(k.find_last_not_of(' ') + 1);
            if (c != 2 * v || k != key(n, static_cast<int>(v))) {
                std::fprintf(stderr, "torn record %u: KEY %s VAL %g CHK %g\n", n, k.c_str(), v, c);
                return 1;
            }
        }
        return 0;
    };
    const auto engineWriter = [&](int seed) {
        auto t = Table::open(path, OpenMode{false, false});
        if (!t.ok()) return 2;
        std::mt19937 rng(static_cast<unsigned>(seed));
        while (std::chrono::steady_clock::now() < until) {
            const auto n = static_cast<std::uint32_t>(rng() % kRecords + 1);
            const int v = static_cast<int>(rng() % 9999);
            if (!(*t)->goTo(n).ok()) return 2;
            const Table::FieldValue values[] = {
                {1, Value::num(v)}, {2, Value::num(2 * v)}, {0, Value::character(key(n, v))}};
            if (!(*t)->setValues(values).ok()) return 2;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return (*t)->close().ok() ? 0 : 2;
    };
    // Another program: the record's lock byte, the whole record in one write.
    const auto otherWriter = [&](int seed) {
        auto t = Table::open(path, OpenMode{false, true});
        if (!t.ok()) return 2;
        const std::uint64_t headerLength = (*t)->headerLength();
        const std::uint64_t length = (*t)->recordLength();
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0) return 2;
        std::mt19937 rng(static_cast<unsigned>(seed));
        while (std::chrono::steady_clock::now() < until) {
            const auto n = static_cast<std::uint32_t>(rng() % kRecords + 1);
            const int v = static_cast<int>(rng() % 9999);
            const std::uint64_t at = headerLength + (n - 1) * length;
            char text[64];
            std::snprintf(text, sizeof text, " %-12s%8d%8d", key(n, v).c_str(), v, 2 * v);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = static_cast<off_t>(0x40000000 + at);
            fl.l_len = 1;
            if (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) return 2;
            const bool wrote =
                ::pwrite(fd, text, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
            fl.l_type = F_UNLCK;
            (void)::fcntl(fd, F_OFD_SETLK, &fl);
            if (!wrote) return 2;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ::close(fd);
        return 0;
    };
    std::vector<pid_t> readers, writers;
    for (int i = 0; i < 3; ++i) readers.push_back(spawn([&, i] { return reader(i + 1); }));
    for (int i = 0; i < 2; ++i) writers.push_back(spawn([&, i] { return engineWriter(i + 11); }));
    writers.push_back(spawn([&] { return otherWriter(21); }));
    for (pid_t p : writers) EXPECT_EQ(waitFor(p), 0) << "a writer failed";
    for (pid_t p : readers) EXPECT_EQ(waitFor(p), 0) << "a reader saw a torn record";
}

}  // namespace
}  // namespace engine
