// kdbf repair under faults: a failed write, a write that stops half-way, a full disk and a
// device that keeps failing at every write of a repair, and a process killed before each of
// its file-changing calls. The table's files are then (once the next open has finished a
// commit) exactly as they were or exactly as a repair without faults leaves them, never in
// between; a repair that reports status 2 changed nothing and kept no copies, and one that was
// killed is completed by running it again.
//
// CI runs every point of the failed write and the full disk and a spread of the others;
// KES_FAULTS_FULL=1 runs them all (scripts/faults.sh).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "engine/io/fault_layer.h"
#include "engine/io/fs.h"
#include "engine/io/test_support.h"
#include "engine/table/pack_files.h"
#include "repair.h"

namespace {

using engine::testing::readAll;
using engine::testing::TempDir;
using engine::testing::writeAll;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

int command(std::vector<std::string> tokens) {
    const kdbf::Command* c = kdbf::Registry::instance().find(tokens.front());
    EXPECT_NE(c, nullptr) << tokens.front();
    tokens.erase(tokens.begin());
    return c->run(kdbf::Args(std::move(tokens), c->valueOptions));
}

// The files of the table that a repair may replace.
const char* const kTargets[] = {"t.dbf", "t.fpt", "t.cdx", "other.cdx", "n.idx"};

Files targets(const TempDir& dir) {
    Files out;
    for (const char* name : kTargets) {
        const std::string p = dir.file(name);
        out[name] = engine::io::fileExists(p) ? readAll(p) : std::vector<std::uint8_t>{};
    }
    return out;
}

// Every file of DIR whose name says it is repair's own (staging or a copy of an original).
std::vector<std::string> leftovers(const TempDir& dir) {
    std::vector<std::string> out;
    auto list = engine::io::listDirectory(dir.path());
    if (!list.ok()) return out;
    for (const auto& e : *list) {
        if (e.name.find(".kpr.") != std::string::npos || e.name.ends_with(".kpk") ||
            e.name.ends_with(".kpm") || e.name.find(".orig") != std::string::npos)
            out.push_back(e.name);
    }
    return out;
}

class RepairFaults : public ::testing::Test {
protected:
    // A table with memos, a structural index of two tags, a secondary compound file and a
    // single index, damaged three ways: a count past the records, a memo pointer past the
    // memo file, a memo file whose next free block lies behind its end.
    static void SetUpTestSuite() {
        TempDir made;
        const std::string t = made.file("t.dbf");
        ASSERT_EQ(command({"create", t, "--fields", "NAME C(10), N N(4), NOTES M", "--quiet"}), 0);
        std::vector<std::string> append = {"append", t};
        for (int i = 0; i < 60; ++i) {
            append.push_back("--set");
            append.push_back("NAME=n" + std::to_string(i % 17) + ", N=" + std::to_string(i) +
                             ", NOTES=memo " + std::string(static_cast<std::size_t>(i * 7), 'x'));
        }
        ASSERT_EQ(command(append), 0);
        ASSERT_EQ(command({"index", t, "--tag", "NAME", "--on", "UPPER(NAME)", "--quiet"}), 0);
        ASSERT_EQ(command({"index", t, "--tag", "NUM", "--on", "N", "--quiet"}), 0);
        ASSERT_EQ(command({"index", t, "--tag", "D", "--on", "NAME", "--of", made.file("other.cdx"),
                           "--quiet"}),
                  0);
        ASSERT_EQ(
            command({"index", t, "--tag", "N", "--on", "N", "--to", made.file("n.idx"), "--quiet"}),
            0);
        std::vector<std::uint8_t> dbf = readAll(t);
        const std::size_t headerLen = dbf[8] | (dbf[9] << 8);
        dbf[4] = static_cast<std::uint8_t>(dbf[4] + 3);
        // Record 1's NOTES pointer (after the deletion flag, NAME and N).
        const std::size_t notes = headerLen + 1 + 10 + 4;
        dbf[notes] = 0x3F;
        dbf[notes + 1] = 0x42;
        dbf[notes + 2] = 0x0F;
        writeAll(t, dbf);
        std::vector<std::uint8_t> fpt = readAll(made.file("t.fpt"));
        fpt[0] = fpt[1] = fpt[2] = 0;
        fpt[3] = 1;
        writeAll(made.file("t.fpt"), fpt);
        s_damaged = new Files(targets(made));
    }
    static void TearDownTestSuite() {
        delete s_damaged;
        s_damaged = nullptr;
    }

    void putDamaged(const TempDir& dir) {
        auto list = engine::io::listDirectory(dir.path());
        if (list.ok())
            for (const auto& e : *list) (void)engine::io::removeFile(dir.file(e.name));
        for (const auto& [name, bytes] : *s_damaged)
            if (!bytes.empty()) writeAll(dir.file(name), bytes);
    }

    int repair(const TempDir& dir, kdbf::RepairReport& r) {
        kdbf::RepairOptions o;
        o.path = dir.file("t.dbf");
        o.indexes = {dir.file("other.cdx"), dir.file("n.idx")};
        o.quiet = true;
        return kdbf::repairTable(o, r);
    }

    // What a repair without faults leaves, and the number of writes it makes.
    Files reference(engine::io::FaultLayer& layer, int& writes) {
        TempDir dir;
        putDamaged(dir);
        layer.arm(engine::io::Fault::None, 0);
        kdbf::RepairReport r;
        EXPECT_EQ(repair(dir, r), 1) << (r.failures.empty() ? "" : r.failures.front());
        writes = layer.writes();
        EXPECT_EQ(r.committed, true);
        kdbf::RepairReport again;
        EXPECT_EQ(repair(dir, again), 0) << "a repaired table needs nothing more";
        return targets(dir);
    }

    // After the next open (which finishes a commit a fault interrupted): the files as they
    // were or as repaired, and nothing of the repair's own left when it changed nothing.
    void expectBeforeOrAfter(const TempDir& dir, const Files& repaired, int status, bool committed,
                             const std::string& where) {
        bool changed = false;
        ASSERT_TRUE(engine::recoverRewrite(dir.file("t.dbf"), changed).ok()) << where;
        const Files now = targets(dir);
        const bool before = now == *s_damaged, after = now == repaired;
        EXPECT_TRUE(before || after) << where << ": files in between";
        if (status == 2 && !committed) {
            EXPECT_TRUE(before) << where << ": status 2 but the files changed";
            EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << where;
        }
        if (status == 1) {
            EXPECT_TRUE(after) << where;
        }
    }

    static Files* s_damaged;
};

Files* RepairFaults::s_damaged = nullptr;

// The fault points to try of WRITES: all of them, or in CI the first, the last (the commit)
// and a spread between.
std::vector<int> points(int writes, bool all) {
    std::vector<int> out;
    for (int n = 1; n <= writes; ++n) {
        if (all || n <= 6 || n > writes - 12 || n % 5 == 0) out.push_back(n);
    }
    return out;
}

TEST_F(RepairFaults, EveryWriteThatFailsLeavesTheTableAsItWasOrRepaired) {
    const bool full = std::getenv("KES_FAULTS_FULL") != nullptr;
    engine::io::FaultLayer layer;
    engine::io::ScopedFileLayer scoped(layer);
    int writes = 0;
    const Files repaired = reference(layer, writes);
    ASSERT_GT(writes, 10);
    ASSERT_NE(repaired, *s_damaged);
    struct Kind {
        engine::io::Fault fault;
        const char* name;
        bool everyPoint;
    };
    const Kind kinds[] = {{engine::io::Fault::FailWrite, "failed write", true},
                          {engine::io::Fault::ShortWrite, "short write", false},
                          {engine::io::Fault::DiskFull, "full disk", true},
                          {engine::io::Fault::WritesFail, "device failing", false}};
    int refused = 0;
    for (const Kind& k : kinds) {
        for (int n : points(writes, full || k.everyPoint)) {
            const std::string where = std::string(k.name) + " at write " + std::to_string(n) +
                                      " of " + std::to_string(writes);
            TempDir dir;
            putDamaged(dir);
            layer.arm(k.fault, n);
            kdbf::RepairReport r;
            const int status = repair(dir, r);
            const bool fired = layer.fired();
            layer.disarm();
            if (fired && !r.committed) {
                ++refused;
                EXPECT_EQ(status, 2) << where;
                EXPECT_FALSE(r.failures.empty()) << where << ": says what failed";
                EXPECT_TRUE(r.backups.empty()) << where;
            }
            expectBeforeOrAfter(dir, repaired, status, r.committed, where);
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(RepairFaults, AKilledRepairIsFinishedByTheNextOpenOrARerun) {
    const bool full = std::getenv("KES_FAULTS_FULL") != nullptr;
    engine::io::FaultLayer layer;
    engine::io::ScopedFileLayer scoped(layer);
    int writes = 0;
    const Files repaired = reference(layer, writes);
    for (int n : points(writes, full)) {
        const std::string where = "killed before write " + std::to_string(n);
        TempDir dir;
        putDamaged(dir);
        std::fflush(stdout);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            layer.arm(engine::io::Fault::Kill, n);
            kdbf::RepairReport r;
            _exit(repair(dir, r) == 1 ? 0 : 3);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(child, &wstatus, 0), child);
        ASSERT_TRUE(WIFEXITED(wstatus)) << where;
        EXPECT_TRUE(WEXITSTATUS(wstatus) == 86 || WEXITSTATUS(wstatus) == 0) << where;
        expectBeforeOrAfter(dir, repaired, 0, true, where);
        kdbf::RepairReport r;
        const int again = repair(dir, r);
        EXPECT_TRUE(again == 0 || again == 1) << where;
        EXPECT_EQ(targets(dir), repaired) << where << ": the rerun finishes the repair";
    }
}

}  // namespace
