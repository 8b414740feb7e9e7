// Every tag kept in step with its table: changes, packs, zaps, shared use, two processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>

#include "engine/index/held_byte.h"
#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

using testing::IndexedTable;
using testing::kPeopleFields;
using testing::people;
namespace fs = std::filesystem;

// A record changed behind the index's back: the check names what differs, the key or the
// record or both.
TEST_F(IndexedTable, VerifyNamesWhatDiffers) {
    struct Case {
        std::uint32_t recno;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {4, "jonas", "entry 5 (record 4) has key 'jones', the record's key is 'jonas'"},
        {2, "ZZZ", "entry 1 is record 2 with key 'ADAMS', expected record 1 with key 'SMITH'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTable("v.dbf", kPeopleFields, people());
        {
            WorkArea& a = open("v.dbf");
            ok(indexOn(a, tag("NAME", "NAME")));
            ok(m_session.closeAll());
        }
        {
            auto t = Table::open(m_dir.file("v.dbf"), OpenMode{});
            ASSERT_TRUE(t.ok()) << t.error().message;
            ok((*t)->goTo(c.recno));
            ok((*t)->setValue(0, Value::character(c.name)));
            ok((*t)->close());
        }
        WorkArea& a = open("v.dbf");
        Status v = verifyTag(a, 0);
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.number(), err::kIndexMismatch);
        EXPECT_NE(v.error().message.find(c.message), std::string::npos) << v.error().message;
        ok(m_session.closeAll());
        fs::remove(m_dir.file("v.dbf"));
        fs::remove(m_dir.file("v.cdx"));
    }
}

// A UNIQUE tag holds one entry per value, for the first record that has it. When that record
// gives the value up, the next record with it takes the entry, here the table's last one.
TEST_F(IndexedTable, AUniqueValueGoesToItsOnlyOtherHolderTheLastRecord) {
    struct Case {
        const char* name;
        const char* forExpr;
        bool deleteFirst;  // else record 1's name changes to BAKER
        std::vector<std::uint32_t> order;
    };
    const Case cases[] = {
        {"name changed", "", false, {2, 1, 5, 3, 4}},
        {"deleted under FOR !DELETED()", "!DELETED()", true, {2, 5, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTable("u.dbf", kPeopleFields, people());  // SMITH: records 1 and 5 of 5
        WorkArea& a = open("u.dbf");
        IndexOnOptions o = tag("NAME", "NAME");
        o.unique = true;
        o.forExpr = c.forExpr;
        ok(indexOn(a, o));
        ASSERT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1, 3, 4}));
        ok(a.go(1));
        ok(c.deleteFirst ? a.table().deleteRecord()
                         : a.table().setValue(0, Value::character("BAKER")));
        EXPECT_EQ(walk(a), c.order);
        ok(verifyTag(a, 0));
        ok(seek(a, Value::character("SMITH")));
        EXPECT_TRUE(a.found());
        EXPECT_EQ(a.recno(), 5u);
        ok(m_session.closeAll());
        fs::remove(m_dir.file("u.dbf"));
        fs::remove(m_dir.file("u.cdx"));
    }
}

TEST_F(IndexedTable, DeleteAndRecallFollowForDeletedClauses) {
    makeTable("d.dbf", kPeopleFields, people());
    WorkArea& a = open("d.dbf");
    IndexOnOptions o = tag("NAME", "LIVE");
    o.forExpr = "!DELETED()";
    ok(indexOn(a, o));
    IndexOnOptions g = tag("RECNO()", "GONE");
    g.forExpr = "DELETED()";
    ok(indexOn(a, g));
    ok(a.go(2));
    ok(a.table().deleteRecord());
    ok(a.go(4));
    ok(a.table().deleteRecord());
    ok(verifyTag(a, 0));
    ok(verifyTag(a, 1));
    ok(setOrder(a, "LIVE"));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 5, 3}));
    ok(setOrder(a, "GONE"));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 4}));
    ok(a.go(2));
    ok(a.table().recall());
    ok(verifyTag(a, 0));
    ok(verifyTag(a, 1));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4}));
}

// Random appends, replaces, deletes, recalls and packs on a table with several tags. After
// every step each order is walked and compared with the same order computed from an in-memory
// copy of the records, and each tag is checked entry by entry against the table.
TEST_F(IndexedTable, RandomChangesKeepEveryTagInStep) {
    makeTable("r.dbf", "NAME C(12), QTY N(6,0), DAY D, CODE C(4)", {});
    WorkArea& a = open("r.dbf");
    struct Row {
        std::string name;  // padded to 12
        int qty = 0;
        int day = 0;
        std::string code;  // padded to 4
        bool deleted = false;
    };
    std::vector<Row> model;  // record n is model[n - 1]
    struct TagSpec {
        const char* key;
        const char* name;
        const char* forExpr;
        bool descending, unique;
    };
    const TagSpec specs[] = {
        {"NAME", "NAME", "", false, false},
        {"QTY", "QTY", "", false, false},
        {"DAY", "DAY", "", true, false},
        {"CODE", "CODE", "", false, true},
        {"UPPER(NAME)", "BIGQ", "QTY > 50", false, false},
    };
    for (const TagSpec& t : specs) {
        IndexOnOptions o = tag(t.key, t.name);
        o.forExpr = t.forExpr;
        o.descending = t.descending;
        o.unique = t.unique;
        ok(indexOn(a, o));
    }
    auto pad = [](std::string s, std::size_t n) {
        s.resize(n, ' ');
        return s;
    };
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // The expected order of tag T from the model: (key, recno) ascending, filtered, reversed.
    auto expected = [&](int t) {
        std::vector<std::pair<std::string, std::uint32_t>> keys;
        std::set<std::string> seen;
        char buf[32];
        for (std::uint32_t r = 1; r <= model.size(); ++r) {
            const Row& row = model[r - 1];
            std::string k;
            switch (t) {
                case 0:
                    k = row.name;
                    break;
                case 1:
                    std::snprintf(buf, sizeof buf, "%012d", row.qty);
                    k = buf;
                    break;
                case 2:
                    std::snprintf(buf, sizeof buf, "%012d", row.day);
                    k = buf;
                    break;
                case 3:
                    k = row.code;
                    break;
                case 4:
                    if (row.qty <= 50) continue;
                    k = upper(row.name);
                    break;
            }
            keys.emplace_back(k, r);
        }
        std::sort(keys.begin(), keys.end());
        std::vector<std::uint32_t> order;
        for (auto& [k, r] : keys) {
            if (specs[t].unique && !seen.insert(k).second) continue;
            order.push_back(r);
        }
        if (specs[t].descending) std::reverse(order.begin(), order.end());
        return order;
    };
    std::mt19937 rng(20261222);
    Table& table = a.table();
    auto randomRow = [&](std::uint32_t r) {
        std::string name;
        for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) name += "abXY"[rng() % 4];
        Row& row = model[r - 1];
        row.name = pad(name, 12);
        row.qty = static_cast<int>(rng() % 100);
        row.day = static_cast<int>(2451545 + rng() % 30);
        row.code = pad(std::string(1, "PQR"[rng() % 3]), 4);
        ok(table.goTo(r));
        ok(table.setValue(0, Value::character(name)));
        ok(table.setValue(1, Value::num(row.qty)));
        ok(table.setValue(2, Value::date(row.day)));
        ok(table.setValue(3, Value::character(row.code)));
    };
    for (int step = 0; step < 400; ++step) {
        std::uint32_t count = table.recordCount();
        ASSERT_EQ(count, model.size());
        int op = static_cast<int>(rng() % 100);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        if (count == 0 || op < 35) {
            ok(table.appendBlank());
            model.push_back(Row{pad("", 12), 0, 0, pad("", 4), false});
            randomRow(table.recordCount());
        } else if (op < 65) {
            randomRow(1 + rng() % count);
        } else if (op < 80) {
            std::uint32_t r = 1 + rng() % count;
            ok(table.goTo(r));
            ok(table.deleteRecord());
            model[r - 1].deleted = true;
        } else if (op < 92) {
            std::uint32_t r = 1 + rng() % count;
            ok(table.goTo(r));
            ok(table.recall());
            model[r - 1].deleted = false;
        } else if (op < 97) {
            ok(table.pack());
            std::erase_if(model, [](const Row& row) { return row.deleted; });
        } else if (table.recno() >= 1 && table.recno() <= count) {
            model[table.recno() - 1].name = pad("", 12);  // a blank key
            ok(table.setValue(0, Value::character("")));
        }
        ok(table.flush());
        AreaIndexes& ix = AreaIndexes::of(a);
        for (int t = 0; t < ix.tagCount(); ++t) {
            Status v = verifyTag(a, t);
            ASSERT_TRUE(v.ok()) << v.error().message;
        }
        if (step % 4 == 0 || step > 380) {
            for (int t = 0; t < ix.tagCount(); ++t) {
                ok(setOrder(a, t + 1));
                ASSERT_EQ(walk(a), expected(t)) << specs[t].name;
            }
        }
    }
    EXPECT_GT(model.size(), 20u);
    ok(table.zap());
    model.clear();
    AreaIndexes& ix = AreaIndexes::of(a);
    for (int t = 0; t < ix.tagCount(); ++t) {
        ok(verifyTag(a, t));
        ok(setOrder(a, t + 1));
        EXPECT_TRUE(walk(a).empty());
    }
}

TEST_F(IndexedTable, SharedWritersSeeEachOthersKeys) {
    makeTable("sh.dbf", "NAME C(8)", {{Value::character("ONE")}});
    {
        WorkArea& a = open("sh.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(m_session.closeAll());
    }
    Session other(Session::Kind::Private);
    WorkArea& a = open("sh.dbf", 1, 0);
    UseOptions o;
    o.exclusive = 0;
    auto b = other.use(m_dir.file("sh.dbf"), o);
    ASSERT_TRUE(b.ok()) << b.error().message;
    ok(setOrder(a, "NAME"));
    ok(setOrder(**b, "NAME"));
    // Tags change only on a table opened exclusively.
    EXPECT_EQ(indexOn(a, tag("NAME", "OTHER")).number(), err::kMustBeExclusive);
    for (const char* name : {"TWO", "THREE", "FOUR"}) {
        ok(a.table().appendBlank());
        ok(a.table().setValue(0, Value::character(name)));
    }
    ok(a.table().flush());
    ok((*b)->table().refresh());
    ok(seek(**b, Value::character("THREE")));
    EXPECT_TRUE((*b)->found());
    EXPECT_EQ((*b)->recno(), 3u);
    ok((*b)->table().goTo(1));
    ok((*b)->table().setValue(0, Value::character("ZERO")));
    ok(seek(a, Value::character("ZERO")));
    EXPECT_TRUE(a.found());
    ok(verifyTag(a, 0));
    ok(verifyTag(**b, 0));
    // A walk under way in one session continues over keys the other adds meanwhile.
    ok((*b)->goTop());
    EXPECT_EQ((*b)->recno(), 4u);  // FOUR
    for (const char* name : {"AAA", "ZZZ"}) {
        ok(a.table().appendBlank());
        ok(a.table().setValue(0, Value::character(name)));
    }
    ok(a.table().flush());
    ok((*b)->table().refresh());
    std::vector<std::uint32_t> rest;
    while (!(*b)->eof()) {
        rest.push_back((*b)->recno());
        ok((*b)->skip(1));
    }
    // FOUR, THREE, TWO, ZERO, ZZZ; AAA sorts before where the walk is.
    EXPECT_EQ(rest, (std::vector<std::uint32_t>{4, 3, 2, 1, 6}));
    (void)other.closeAll();
}

// Two processes append to one shared table at the same time; both keep the index in step.
TEST_F(IndexedTable, TwoProcessesAppendingKeepOneIndex) {
    makeTable("mp.dbf", "NAME C(10)", {});
    {
        WorkArea& a = open("mp.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(m_session.closeAll());
    }
    auto appendMany = [this](Session& s, const char* prefix) -> bool {
        UseOptions o;
        o.exclusive = 0;
        auto a = s.use(m_dir.file("mp.dbf"), o);
        if (!a.ok()) return false;
        for (int i = 0; i < 60; ++i) {
            if (!(*a)->table().appendBlank().ok()) return false;
            std::string name = std::string(prefix) + std::to_string(i);
            if (!(*a)->table().setValue(0, Value::character(name)).ok()) return false;
        }
        return (*a)->table().flush().ok() && s.closeAll().ok();
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Session s(Session::Kind::Private);
        s.settings().talk = false;
        ::_exit(appendMany(s, "CHILD") ? 0 : 1);
    }
    Session mine(Session::Kind::Private);
    mine.settings().talk = false;
    EXPECT_TRUE(appendMany(mine, "PARENT"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    WorkArea& a = open("mp.dbf");
    EXPECT_EQ(a.table().recordCount(), 120u);
    ok(verifyTag(a, 0));
    ok(setOrder(a, "NAME"));
    ok(seek(a, Value::character("CHILD59")));
    EXPECT_TRUE(a.found());
}

// A change that leaves every key as it was does not wait for the index lock: another user
// holding it (here a handle of its own, as another process would) does not hold it up.
TEST_F(IndexedTable, ChangesOutsideTheKeysDoNotWaitForTheIndexLock) {
    makeTable("nk.dbf", "NAME C(8), NOTE C(8)", {{Value::character("ONE"), Value::character("")}});
    {
        WorkArea& a = open("nk.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(m_session.closeAll());
    }
    WorkArea& a = open("nk.dbf", 1, 0);
    ok(setOrder(a, "NAME"));
    auto other = io::File::open(m_dir.file("nk.cdx"), io::Access::ReadWrite);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(*other->tryLock(0x7FFFFFFE, 1, io::LockKind::Exclusive));
    ok(a.table().goTo(1));
    ok(a.table().setValue(1, Value::character("NOTED")));
    ok(a.table().setValue(0, Value::character("ONE")));  // the same key
    ASSERT_TRUE(other->unlock(0x7FFFFFFE, 1).ok());
    ok(a.table().setValue(0, Value::character("TWO")));
    ok(verifyTag(a, 0));
    ok(seek(a, Value::character("TWO")));
    EXPECT_TRUE(a.found());
}

// Another program holds the index lock for good: a change of a key and an append give up
// after the table's lock wait with 108 and leave the table and its tag as they were; once the
// program lets go both go through.
TEST_F(IndexedTable, AnIndexLockHeldForGoodFailsInTimeAndChangesNothing) {
    makeTable("held.dbf", "NAME C(8)", {{Value::character("ONE")}});
    {
        WorkArea& a = open("held.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(m_session.closeAll());
    }
    testing::HeldByte other(m_dir.file("held.cdx"), 0x7FFFFFFE);
    ASSERT_TRUE(other.held());

    WorkArea& a = open("held.dbf", 1, 0);
    a.table().setLockWait(100);
    ok(a.table().goTo(1));
    Status st = a.table().setValue(0, Value::character("TWO"));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.number(), err::kFileInUseByAnother);
    EXPECT_EQ(a.table().textView(0), "ONE     ");
    st = a.table().appendBlank();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.number(), err::kFileInUseByAnother);
    EXPECT_EQ(a.table().recordCount(), 1u);

    a.table().setLockWait(30'000);
    EXPECT_TRUE(other.release());
    ok(a.table().goTo(1));
    EXPECT_EQ(a.table().textView(0), "ONE     ");
    ok(verifyTag(a, 0));
    ok(a.table().setValue(0, Value::character("TWO")));
    ok(a.table().appendBlank());
    ok(a.table().setValue(0, Value::character("THREE")));
    EXPECT_EQ(a.table().recordCount(), 2u);
    ok(verifyTag(a, 0));
    ok(setOrder(a, "NAME"));
    ok(seek(a, Value::character("TWO")));
    EXPECT_TRUE(a.found());
}

// A change of one tag's key reads only that tag again after another user's changes; a later
// seek in another tag still finds what the other user added, past a root that split.
TEST_F(IndexedTable, TagsOtherUsersChangedAreReadAgainWhenUsed) {
    makeTable("lz.dbf", "A C(8), B C(8)", {{Value::character("A"), Value::character("B")}});
    {
        WorkArea& a = open("lz.dbf");
        ok(indexOn(a, tag("A", "TA")));
        ok(indexOn(a, tag("B", "TB")));
        ok(m_session.closeAll());
    }
    Session other(Session::Kind::Private);
    other.settings().talk = false;
    WorkArea& a = open("lz.dbf", 1, 0);
    UseOptions o;
    o.exclusive = 0;
    auto b = other.use(m_dir.file("lz.dbf"), o);
    ASSERT_TRUE(b.ok()) << b.error().message;
    ok(setOrder(a, "TB"));
    ok(seek(a, Value::character("B")));
    EXPECT_TRUE(a.found());
    for (int i = 0; i < 300; ++i) {
        char v[9];
        std::snprintf(v, sizeof v, "B%03d", i);
        ok((*b)->table().appendBlank());
        ok((*b)->table().setValue(1, Value::character(v)));
        v[0] = 'A';
        ok((*b)->table().setValue(0, Value::character(v)));
    }
    ok((*b)->table().flush());
    ok(a.table().refresh());
    ok(a.table().goTo(1));
    ok(a.table().setValue(0, Value::character("AZZZ")));
    ok(seek(a, Value::character("B299")));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 301u);
    ok(verifyTag(a, 0));
    ok(verifyTag(a, 1));
    ok(setOrder(**b, "TA"));
    ok(seek(**b, Value::character("AZZZ")));
    EXPECT_TRUE((*b)->found());
    (void)other.closeAll();
}

// The same table open twice in one session (AGAIN): keys one area adds, the other finds.
TEST_F(IndexedTable, TwoAreasOnOneTableShareItsIndex) {
    makeTable("ag.dbf", "NAME C(8)", {{Value::character("ONE")}});
    {
        WorkArea& a = open("ag.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(m_session.closeAll());
    }
    WorkArea& a = open("ag.dbf", 1, 0);
    UseOptions o;
    o.area = 2;
    o.again = true;
    o.exclusive = 0;
    auto b = m_session.use(m_dir.file("ag.dbf"), o);
    ASSERT_TRUE(b.ok()) << b.error().message;
    ok(setOrder(a, "NAME"));
    ok(setOrder(**b, "NAME"));
    ok(seek(**b, Value::character("ONE")));  // B reads the tree before A changes it
    for (const char* name : {"TWO", "THREE", "AAA"}) {
        ok(a.table().appendBlank());
        ok(a.table().setValue(0, Value::character(name)));
    }
    ok(a.table().flush());
    ok((*b)->table().refresh());
    ok(seek(**b, Value::character("THREE")));
    EXPECT_TRUE((*b)->found());
    EXPECT_EQ((*b)->recno(), 3u);
    ok(verifyTag(**b, 0));
}

// Keys are made by the language's own compiler: UPPER folds the code page's accented letters,
// and a field qualified by the table's file name (as index files written elsewhere have it)
// names the area the table is open in, whatever its alias.
TEST_F(IndexedTable, KeysUseTheLanguagesCompilerWithTheFileNameAsAlias) {
    makeTable("cust.dbf", "NAME C(8)",
              {{Value::character("\xe9mile")},
               {Value::character("adam")},
               {Value::character("\xc9MILE")}});
    UseOptions o;
    o.alias = "C";
    o.exclusive = 1;
    auto used = m_session.use(m_dir.file("cust.dbf"), o);
    ASSERT_TRUE(used.ok()) << used.error().message;
    WorkArea& a = **used;
    ok(indexOn(a, tag("UPPER(CUST.NAME)", "UNAME")));
    ok(verifyTag(a, 0));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1, 3}));
    ok(seek(a, Value::character("\xc9MILE")));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 1u);
    ok(a.go(2));
    ok(a.table().setValue(0, Value::character("\xe8ve")));
    ok(verifyTag(a, 0));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1, 3}));
}

}  // namespace
}  // namespace engine::index
