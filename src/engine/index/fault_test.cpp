// A fault at every n-th write or read of a change: a failed write, a write that stops half-way,
// a full disk, a failed read. A change of one record that fails leaves table, memo and every
// index exactly as they were; pack, zap and an index build leave them as they were or
// complete. The table opens after each, and every tag checks.
//
// The kill harness does the same with a process killed just before its n-th file-changing call
// (write, truncate or rename) of pack, zap, an index build and a shared append.
//
// CI runs the first kBoundedFaults points of each case; KES_FAULTS_FULL=1 runs them all
// (scripts/faults.sh).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "engine/index/indexed_table_fixture.h"
#include "engine/io/fault_layer.h"
#include "engine/io/test_support.h"

namespace engine::index {
namespace {

using testing::IndexedTable;

constexpr int kBoundedFaults = 8;

struct Change {
    const char* name;
    bool oneRecord;    // all or nothing, byte for byte
    bool sharedToo;    // also run in shared use
    std::uint32_t at;  // record made current before the fault is armed (0: none)
    std::function<Status(WorkArea&)> run;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> kChanges = {
        {"append", true, true, 0, [](WorkArea& a) { return a.table().appendBlank(); }},
        {"replace", true, true, 3,
         [](WorkArea& a) { return a.table().setValue(0, Value::character("AARON")); }},
        {"replace a key of the unique tag", true, true, 1,
         [](WorkArea& a) { return a.table().setValue(0, Value::character("ZOE")); }},
        {"replace memo in place", true, true, 2,
         [](WorkArea& a) { return a.table().setValue(2, Value::character("short")); }},
        {"replace memo by a longer one", true, true, 2,
         [](WorkArea& a) {
             return a.table().setValue(2, Value::character(std::string(300, 'm')));
         }},
        {"append with values", true, true, 0,
         [](WorkArea& a) {
             const Table::FieldValue values[] = {{0, Value::character("NEWMAN")},
                                                 {1, Value::num(42.5, 2)},
                                                 {2, Value::character(std::string(200, 'n'))},
                                                 {3, Value::int32(7)}};
             return a.table().appendValues(values);
         }},
        {"replace of several fields and a memo", true, true, 3,
         [](WorkArea& a) {
             const Table::FieldValue values[] = {{0, Value::character("AARON")},
                                                 {2, Value::character(std::string(20, 'r'))},
                                                 {1, Value::num(-3.25, 2)}};
             return a.table().setValues(values);
         }},
        {"delete", true, true, 2, [](WorkArea& a) { return a.table().deleteRecord(); }},
        {"recall", true, true, 4, [](WorkArea& a) { return a.table().recall(); }},
        {"pack", false, false, 0, [](WorkArea& a) { return a.table().pack(); }},
        {"zap", false, false, 0, [](WorkArea& a) { return a.table().zap(); }},
        {"index build", false, false, 0,
         [](WorkArea& a) {
             IndexOnOptions o;
             o.key = "STR(AMOUNT,10,2)+NAME";
             o.tag = "MIXED";
             return indexOn(a, o);
         }},
    };
    return kChanges;
}

class Faults : public IndexedTable {
protected:
    void SetUp() override {
        IndexedTable::SetUp();
        std::vector<std::vector<Value>> rows;
        const char* names[] = {"SMITH", "ADAMS", "SMITH", "jones", "BAKER", "CLARK", "ADAMS"};
        for (int i = 0; i < 7; ++i) {
            rows.push_back({Value::character(names[i]), Value::num(i * 1.5, 2),
                            Value::character(std::string(40 + 30 * i, static_cast<char>('a' + i))),
                            Value::int32(i)});
        }
        makeTable("f.dbf", "NAME C(10), AMOUNT N(10,2), NOTES M, ID I", rows);
        WorkArea& a = open("f.dbf");
        ok(indexOn(a, tag("UPPER(NAME)", "NAME")));
        ok(indexOn(a, tag("AMOUNT", "AMOUNT")));
        IndexOnOptions u = tag("NAME", "ONCE");
        u.unique = true;
        ok(indexOn(a, u));
        IndexOnOptions f = tag("ID", "LIVE");
        f.forExpr = "!DELETED()";
        ok(indexOn(a, f));
        ok(a.go(4));
        ok(a.table().deleteRecord());
        ok(m_session.closeAll());
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) m_original.push_back(read(ext));
    }

    std::vector<std::uint8_t> read(const char* ext) {
        return engine::testing::readAll(m_dir.file(std::string("f") + ext));
    }
    std::vector<std::vector<std::uint8_t>> files() {
        return {read(".dbf"), read(".fpt"), read(".cdx")};
    }
    void restore() {
        const char* exts[] = {".dbf", ".fpt", ".cdx"};
        for (int i = 0; i < 3; ++i)
            engine::testing::writeAll(m_dir.file(std::string("f") + exts[i]), m_original[i]);
    }

    // Opens the table, every tag checks (unless not TAGS) and the count is one of COUNTS; the
    // first seven records hold what they held.
    void expectSound(const std::string& where, std::initializer_list<std::uint32_t> counts,
                     bool tags = true) {
        WorkArea& a = open("f.dbf");
        ASSERT_TRUE(a.used()) << where;
        if (a.table().recordCount() >= 7) {
            for (std::uint32_t r = 1; r <= 7; ++r) {
                ok(a.table().goTo(r));
                EXPECT_EQ(a.table().value(3)->integer, static_cast<std::int64_t>(r - 1)) << where;
            }
        }
        AreaIndexes& ix = AreaIndexes::of(a);
        for (int i = 0; tags && i < ix.tagCount(); ++i) {
            Status s = verifyTag(a, i);
            EXPECT_TRUE(s.ok()) << where << ": " << s.error().message;
        }
        EXPECT_NE(std::find(counts.begin(), counts.end(), a.table().recordCount()), counts.end())
            << where << ": " << a.table().recordCount() << " records";
        ok(m_session.closeAll());
    }

    // Runs CHANGE once without a fault and answers the writes and reads it made.
    std::pair<int, int> measure(const Change& c, bool exclusive, io::FaultLayer& layer) {
        restore();
        WorkArea& a = open("f.dbf", 1, exclusive ? 1 : 0);
        if (c.at) ok(a.go(c.at));
        layer.arm(io::Fault::None, 0);
        Status st = c.run(a);
        EXPECT_TRUE(st.ok()) << c.name << ": " << st.error().message;
        std::pair<int, int> counts{layer.writes(), layer.reads()};
        ok(m_session.closeAll());
        return counts;
    }

    std::vector<std::vector<std::uint8_t>> m_original;
};

TEST_F(Faults, EveryFaultPointLeavesTheFilesAsTheyWereOrComplete) {
    const bool full = std::getenv("KES_FAULTS_FULL") != nullptr;
    io::FaultLayer layer;
    io::ScopedFileLayer scoped(layer);
    const io::Fault kinds[] = {io::Fault::FailWrite, io::Fault::ShortWrite, io::Fault::DiskFull,
                               io::Fault::FailRead};
    const char* kindNames[] = {"failed write", "short write", "full disk", "failed read"};
    int struck = 0;
    for (const Change& c : changes()) {
        for (bool exclusive : {true, false}) {
            if (!exclusive && !c.sharedToo) continue;
            auto [writes, reads] = measure(c, exclusive, layer);
            ASSERT_GT(writes, 0) << c.name;
            for (int k = 0; k < 4; ++k) {
                int points = kinds[k] == io::Fault::FailRead ? reads : writes;
                if (!full) points = std::min(points, kBoundedFaults);
                for (int n = 1; n <= points; ++n) {
                    std::string where = std::string(c.name) + (exclusive ? "" : " (shared)") +
                                        ", " + kindNames[k] + " at " + std::to_string(n);
                    restore();
                    WorkArea& a = open("f.dbf", 1, exclusive ? 1 : 0);
                    if (c.at) ok(a.go(c.at));
                    const std::uint32_t before = a.table().recordCount();
                    auto bytes = files();
                    layer.arm(kinds[k], n);
                    Status st = c.run(a);
                    bool fired = layer.fired();
                    layer.disarm();
                    if (!st.ok()) {
                        EXPECT_TRUE(fired) << where << ": " << st.error().message;
                        ++struck;
                        if (c.oneRecord) {
                            EXPECT_EQ(a.table().recordCount(), before) << where;
                            EXPECT_TRUE(files() == bytes) << where << ": the files changed";
                            // The table takes the next change.
                            Status next = a.table().goTo(1);
                            if (next.ok()) next = a.table().setValue(1, Value::num(77, 2));
                            EXPECT_TRUE(next.ok()) << where << ": " << next.error().message;
                        }
                    }
                    ok(m_session.closeAll());
                    std::uint32_t after = std::string(c.name).starts_with("append") ? 8
                                          : c.name == std::string("pack")           ? 6
                                          : c.name == std::string("zap")            ? 0
                                                                                    : 7;
                    expectSound(where, {before, after});
                    if (HasFailure()) return;
                }
            }
        }
    }
    EXPECT_GT(struck, 0);
}

// Writes that fail from some point on, rollback included: the table and the index file refuse
// every later write with the first error, until they are opened again.
TEST_F(Faults, AChangeThatCannotBeTakenBackLeavesTheFilesBroken) {
    io::FaultLayer layer;
    io::ScopedFileLayer scoped(layer);
    for (int n = 1; n <= 4; ++n) {
        restore();
        WorkArea& a = open("f.dbf", 1, 0);
        ok(a.go(3));
        layer.arm(io::Fault::WritesFail, n);
        Status st = a.table().setValue(0, Value::character("AARON"));
        layer.disarm();
        ASSERT_FALSE(st.ok()) << n;
        Status again = a.table().setValue(0, Value::character("ABEL"));
        Status append = a.table().appendBlank();
        EXPECT_FALSE(again.ok()) << n << ": a broken table took a change";
        EXPECT_FALSE(append.ok()) << n << ": a broken table took an append";
        EXPECT_EQ(layer.writes(), 0) << n << ": something was written after the failure";
        ok(m_session.closeAll());
    }
}

// A device that fails from some write on, the rollback's own writes included: the table opens,
// its header promising no record the file does not hold, and what the change left half-made
// is taken back.
TEST_F(Faults, ADeviceThatKeepsFailingLeavesATableThatOpens) {
    io::FaultLayer layer;
    struct Case {
        const char* what;
        const char* change;
        bool inTransaction;
    } cases[] = {{"append", "append", false},
                 {"append in a transaction", "append", true},
                 {"append with values", "append with values", false},
                 {"longer memo", "replace memo by a longer one", false},
                 {"several fields", "replace of several fields and a memo", true}};
    for (const Case& c : cases) {
        const Change* change = nullptr;
        for (const Change& each : changes())
            if (each.name == std::string(c.change)) change = &each;
        ASSERT_NE(change, nullptr);
        int writes = 0;
        {
            io::ScopedFileLayer scoped(layer);
            writes = measure(*change, false, layer).first + (c.inTransaction ? 6 : 0);
        }
        for (int n = 1; n <= writes; ++n) {
            const std::string where =
                std::string(c.what) + ", writes failing from " + std::to_string(n);
            restore();
            {
                io::ScopedFileLayer scoped(layer);
                WorkArea& a = open("f.dbf", 1, 0);
                if (change->at) ok(a.go(change->at));
                layer.arm(io::Fault::WritesFail, n);
                if (c.inTransaction) a.table().beginJournal();
                Status st = change->run(a);
                if (c.inTransaction) {
                    Status back = a.table().rollbackJournal();
                    if (st.ok()) st = back;
                }
                layer.disarm();
                (void)m_session.closeAll();
            }
            // The change journal takes back what the device left half-made at the next open.
            expectSound(where, {7}, true);
            if (HasFailure()) return;
        }
    }
}

TEST_F(Faults, AKillAtEveryFileChangeLeavesTheFilesAsTheyWereOrComplete) {
    const bool full = std::getenv("KES_FAULTS_FULL") != nullptr;
    struct Killed {
        const char* name;
        bool exclusive;
        std::uint32_t after;  // records once the change is complete
        bool tags;            // every tag checks afterwards
    };
    const Killed cases[] = {{"pack", true, 6, true},
                            {"zap", true, 0, true},
                            {"index build", true, 7, true},
                            {"append", false, 8, true},
                            {"append", true, 8, true},
                            {"append with values", false, 8, true},
                            {"replace of several fields and a memo", false, 7, true},
                            {"delete", true, 7, true}};
    int kills = 0;
    for (const Killed& k : cases) {
        const Change* c = nullptr;
        for (const Change& each : changes())
            if (each.name == std::string(k.name)) c = &each;
        ASSERT_NE(c, nullptr);
        for (int n = 1; full || n <= kBoundedFaults; ++n) {
            std::string where = std::string(k.name) + (k.exclusive ? " (exclusive)" : "") +
                                ", killed before change " + std::to_string(n);
            restore();
            ::fflush(nullptr);
            pid_t pid = ::fork();
            if (pid == 0) {
                io::FaultLayer layer;
                io::ScopedFileLayer scoped(layer);
                Session session(Session::Kind::Private);
                session.settings().talk = false;
                UseOptions o;
                o.exclusive = k.exclusive ? 1 : 0;
                auto a = session.use(m_dir.file("f.dbf"), o);
                if (!a.ok()) ::_exit(2);
                if (c->at && !(*a)->go(c->at).ok()) ::_exit(2);
                layer.arm(io::Fault::Kill, n);
                Status st = c->run(**a);
                ::_exit(st.ok() ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << where;
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == 86) << where << ": exit " << code;
            expectSound(where, {7, k.after}, k.tags);
            if (HasFailure()) return;
            if (code == 0) break;  // the change completed before the n-th call
            ++kills;
        }
    }
    EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace engine::index
