/*
 * Tests of sessions and work areas run against real table files in temporary directories. Small
 * helpers create and close a table, which a Session then opens by path and hands back as a
 * WorkArea. The tests move that area and compare record number, EOF and BOF with worked-out
 * values. Session settings are changed on open areas, because each visibility test reads them
 * afresh. A hand-written descending order stands in for an index, and the last test checks
 * navigation against a plain list of visible records.
 */
#include "engine/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/io/test_support.h"
#include "engine/table/order.h"

namespace engine {
namespace {

using engine::testing::TempDir;

// A table NAME with one C(8) field holding NAMES; the records listed in DELETED are deleted.
void makeNames(const std::string& path, const std::vector<std::string>& names,
               const std::vector<std::uint32_t>& deleted = {}) {
    // Field 0 of the record; setValue and textView count fields from 0, while record numbers count
    // from 1.
    std::vector<FieldSpec> fields = {{"NAME", 'C', 8}};
    auto t = Table::create(path, fields);
    ASSERT_TRUE(t.ok());
    for (const std::string& n : names) {
        // The new record becomes the current one, so the setValue below writes to it.
        ASSERT_TRUE((*t)->appendBlank().ok());
        ASSERT_TRUE((*t)->setValue(0, Value::character(n)).ok());
    }
    for (std::uint32_t r : deleted) {
        ASSERT_TRUE((*t)->goTo(r).ok());
        ASSERT_TRUE((*t)->deleteRecord().ok());
    }
    // The table is closed so that the session under test opens it from disk by itself.
    ASSERT_TRUE((*t)->close().ok());
}

// Gives the name without the blanks that pad a C(8) field, so "a" compares equal to "a". An
// all-blank field gives an empty string.
std::string nameOf(WorkArea& a) {
    std::string s(a.table().textView(0));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// An area of -1 asks for a free one: with area 1 in use, the table lands in area 2.
UseOptions inArea(int n) {
    UseOptions o;
    o.area = n;
    return o;
}
// Opens a table that is already open in another area; without the again flag the second use fails
// with kFileInUse.
UseOptions againIn(int n) {
    UseOptions o = inArea(n);
    o.again = true;
    return o;
}
UseOptions named(const char* alias, int n) {
    UseOptions o = inArea(n);
    o.alias = alias;
    return o;
}
Scope scopeOf(Scope::Kind kind, std::uint32_t count) {
    Scope s;
    s.kind = kind;
    s.count = count;
    return s;
}

int packError(WorkArea& a) { return a.pack().number(); }

// The expected state after a move. At EOF the record number is one more than the record count.
struct Pointer {
    std::uint32_t recno;
    bool eof, bof;
};

// EXPECT rather than ASSERT, so one wrong move reports all three values, each labelled with the
// step that led there.
void expectPointer(WorkArea& a, Pointer p, const char* what) {
    EXPECT_EQ(a.recno(), p.recno) << what;
    EXPECT_EQ(a.eof(), p.eof) << what;
    EXPECT_EQ(a.bof(), p.bof) << what;
}

TEST(Session, NavigationAsThePlatformHasIt) {
    TempDir dir;
    makeNames(dir.file("three.dbf"), {"a", "b", "c"}, {1});
    makeNames(dir.file("empty.dbf"), {});
    Session s;
    auto empty = s.use(dir.file("empty"));
    ASSERT_TRUE(empty.ok()) << empty.error().message;
    // With no records the phantom record is 0 + 1 = 1, and both flags are set.
    expectPointer(**empty, {1, true, true}, "empty table just opened");

    auto three = s.use(dir.file("three.dbf"), inArea(-1));
    ASSERT_TRUE(three.ok());
    WorkArea& a = **three;
    ASSERT_TRUE(a.goBottom().ok());
    ASSERT_TRUE(a.skip().ok());
    // Three records, so the phantom record is number 4.
    expectPointer(a, {4, true, false}, "SKIP past the last record");
    // Reaching EOF is no error; only a SKIP that starts there is.
    EXPECT_EQ(a.skip().number(), err::kEndOfFile);
    // From EOF the first step back goes to the last visible record, here 3, not to a neighbour of
    // the phantom.
    ASSERT_TRUE(a.skip(-1).ok());
    expectPointer(a, {3, false, false}, "SKIP -1 from EOF");

    // Record 1 is deleted, so from here on only 2 and 3 are visible.
    s.settings().deleted = true;
    ASSERT_TRUE(a.goTop().ok());
    expectPointer(a, {2, false, false}, "GO TOP skips the deleted record");
    ASSERT_TRUE(a.skip(-1).ok());
    // Record 1 is tried and rejected, so the pointer returns to 2 with BOF set.
    expectPointer(a, {2, false, true}, "SKIP -1 before the first visible record");
    EXPECT_EQ(a.skip(-1).number(), err::kBeginningOfFile);
    ASSERT_TRUE(a.go(1).ok());
    expectPointer(a, {1, false, false}, "GO 1 reaches a deleted record");
    // Record 4 is the phantom's number: SKIP may end there, but GO may not.
    EXPECT_EQ(a.go(4).number(), err::kRecordOutOfRange);
    // The failed GO left the pointer on 1. The skip passes 2 and 3, then stops at the phantom
    // after three of its ten steps, without an error.
    ASSERT_TRUE(a.skip(10).ok());
    expectPointer(a, {4, true, false}, "SKIP too far");

    // Setting a filter does not move the pointer; it takes effect with the next move that looks
    // for visible records.
    a.setFilter([](WorkArea& w) -> Result<bool> { return nameOf(w) == "c"; }, "NAME = 'c'");
    ASSERT_TRUE(a.go(2).ok());
    expectPointer(a, {2, false, false}, "GO 2 although filtered out");
    ASSERT_TRUE(a.goTop().ok());
    expectPointer(a, {3, false, false}, "GO TOP with a filter");
    // This replaces the previous filter and hides every record, so GO TOP has only the phantom
    // left.
    a.setFilter([](WorkArea&) -> Result<bool> { return false; });
    ASSERT_TRUE(a.goTop().ok());
    EXPECT_TRUE(a.eof());
    EXPECT_EQ(a.recno(), 4u);
}

// An order over the records in descending record number, as an index tag would give it.
class Reverse : public Order {
public:
    // The order asks the table for its record count at each call, so it follows appended records.
    explicit Reverse(Table& t) : m_table(t) {}
    std::string name() const override { return "REV"; }
    // On an empty table this gives 0, which means that there is no record.
    Result<std::uint32_t> first() override { return m_pos = m_table.recordCount(); }
    // On an empty table this still gives 1; the work area rejects it as being beyond the record
    // count.
    Result<std::uint32_t> last() override { return m_pos = 1; }
    // Going forward means down: 4, 3, 2, 1, then 0 for the end.
    Result<std::uint32_t> next() override { return m_pos = m_pos > 0 ? m_pos - 1 : 0; }
    Result<std::uint32_t> prev() override {
        return m_pos = m_pos < m_table.recordCount() ? m_pos + 1 : 0;
    }
    // Takes any record as the new position, so a following next() continues from it: syncTo(4),
    // then next() gives 3.
    Status syncTo(std::uint32_t recno) override {
        m_pos = recno;
        return {};
    }

private:
    Table& m_table;
    // 0 stands for no position.
    std::uint32_t m_pos = 0;
};

TEST(Session, ControllingOrderDrivesTopBottomAndSkip) {
    TempDir dir;
    makeNames(dir.file("t.dbf"), {"a", "b", "c", "d"}, {3});
    Session s;
    s.settings().deleted = true;
    WorkArea& a = **s.use(dir.file("t.dbf"));
    // The area keeps only a pointer to the order, so rev has to live as long as the area moves by
    // it.
    Reverse rev(a.table());
    a.setOrder(&rev);
    ASSERT_TRUE(a.goTop().ok());
    EXPECT_EQ(a.recno(), 4u);
    ASSERT_TRUE(a.skip().ok());
    EXPECT_EQ(a.recno(), 2u);  // 3 is deleted
    // GO moves the table but not the order, so the next SKIP first has to sync the order to record
    // 4.
    ASSERT_TRUE(a.go(4).ok());
    ASSERT_TRUE(a.skip(2).ok());
    EXPECT_EQ(a.recno(), 1u);  // 4 -> 2 -> 1, 3 being deleted
    ASSERT_TRUE(a.goTop().ok());
    // The bottom in this order is the lowest record number, 1.
    ASSERT_TRUE(a.goBottom().ok());
    EXPECT_EQ(a.recno(), 1u);
    // After record 1 the order answers 0, which becomes EOF.
    ASSERT_TRUE(a.skip().ok());
    EXPECT_TRUE(a.eof());
}

TEST(Session, LocateContinueCountScan) {
    TempDir dir;
    makeNames(dir.file("t.dbf"), {"ann", "bob", "amy", "al", "cy"}, {4});
    Session s;
    WorkArea& a = **s.use(dir.file("t.dbf"));
    // An empty name is harmless here: index 0 of an empty std::string gives the null character.
    auto startsWithA = [](WorkArea& w) -> Result<bool> { return nameOf(w)[0] == 'a'; };
    // Without an earlier LOCATE there is no condition to continue with.
    EXPECT_EQ(a.continueLocate().number(), err::kLocateFirst);
    ASSERT_TRUE(a.locate(startsWithA).ok());
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 1u);
    ASSERT_TRUE(a.continueLocate().ok());
    EXPECT_EQ(a.recno(), 3u);
    ASSERT_TRUE(a.continueLocate().ok());
    EXPECT_EQ(a.recno(), 4u);  // SET DELETED OFF: the deleted record counts
    ASSERT_TRUE(a.continueLocate().ok());
    EXPECT_FALSE(a.found());
    EXPECT_TRUE(a.eof());
    // Five records, so the phantom is number 6.
    EXPECT_EQ(a.recno(), 6u);

    s.settings().deleted = true;
    // Visible are ann, bob, amy and cy; "al" is deleted, which leaves ann and amy.
    EXPECT_EQ(*a.count(startsWithA), 2u);
    // Without a condition every visible record counts.
    EXPECT_EQ(*a.count(), 4u);
    // Counting moves the pointer and leaves it behind the last record.
    EXPECT_TRUE(a.eof());
    ASSERT_TRUE(a.go(2).ok());
    Scope next2 = scopeOf(Scope::Kind::Next, 2);
    EXPECT_EQ(*a.count(startsWithA, next2), 1u);  // bob, amy
    // A default scope covers the whole table: the pointer is on record 3 here, yet the scan below
    // starts with ann.
    Scope whileNotC;
    whileNotC.whileCond = [](WorkArea& w) -> Result<bool> { return nameOf(w) != "cy"; };
    std::vector<std::string> seen;
    ASSERT_TRUE(a.scan(
                     nullptr,
                     [&](WorkArea& w) -> Result<bool> {
                         seen.push_back(nameOf(w));
                         // True asks for the next record; false would end the scan early.
                         return true;
                     },
                     whileNotC)
                    .ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"ann", "bob", "amy"}));
    EXPECT_EQ(nameOf(a), "cy");  // WHILE stopped here
    // The pointer is on cy, so this tests that one record and nothing after it.
    ASSERT_TRUE(a.locate(startsWithA, scopeOf(Scope::Kind::Next, 1)).ok());
    EXPECT_FALSE(a.found());  // NEXT 1 not found: the pointer stays on the scope's last record
    EXPECT_FALSE(a.eof());
    EXPECT_EQ(a.recno(), 5u);
}

TEST(Session, UseFindsTablesAlongThePathAndNamesAliases) {
    TempDir dir;
    // The blank in the directory name makes the search path rely on its quotes being understood.
    ASSERT_TRUE(io::makeDirectory(dir.file("my data")).ok());
    makeNames(dir.file("my data/Clients.DBF"), {"x"});
    makeNames(dir.file("orders.dbf"), {"y"});
    Session s;
    // The file lies in a subdirectory, so it is not found before the path is set.
    EXPECT_EQ(s.use("clients").status().number(), err::kFileNotFound);
    // The text mixes both quote styles and both separators, and starts with a directory that does
    // not exist, which the search must pass over. The last entry is unquoted and leads to the
    // orders table.
    s.settings().path =
        " '" + dir.file("nowhere") + "' , \"" + dir.file("my data") + "\";" + dir.path();
    auto c = s.use("clients");
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ((*c)->alias(), "CLIENTS");
    EXPECT_EQ((*c)->number(), 1);
    // Refused although it asks for another area: a second opening needs the again flag.
    EXPECT_EQ(s.use("CLIENTS", inArea(-1)).status().number(), err::kFileInUse);
    auto again = s.use("clients", againIn(-1));
    ASSERT_TRUE(again.ok()) << again.error().message;
    // CLIENTS is taken by area 1, so area 2 gets its letter as alias.
    EXPECT_EQ((*again)->alias(), "B");
    auto o = s.use("orders", named("ord", 7));
    ASSERT_TRUE(o.ok());
    EXPECT_EQ((*o)->alias(), "ORD");
    // Opening a table in area 7 does not select that area.
    EXPECT_EQ(s.selected(), 1);
    ASSERT_TRUE(s.select("ord").ok());
    EXPECT_EQ(s.selected(), 7);
    ASSERT_TRUE(s.select("b").ok());
    EXPECT_EQ(s.selected(), 2);
    EXPECT_EQ(s.select("nosuch").number(), err::kAliasNotFound);
    // Areas 1, 2 and 7 are in use.
    EXPECT_EQ(s.freeArea(), 3);
    EXPECT_EQ(s.generatedAlias(12), "W12");
    EXPECT_FALSE(Session::isValidAlias("1abc"));

    makeNames(dir.file("third.dbf"), {"z"});
    // The clash is found although the open alias is stored in upper case.
    EXPECT_EQ(s.use(dir.file("third"), named("clients", -1)).status().number(), err::kAliasInUse);
    // Area 2 holds the same table, so packing from area 1 is refused.
    EXPECT_EQ(packError(**c), err::kOpenInAnotherArea);

    // Both handles see each other's changes.
    WorkArea& first = **c;
    WorkArea& second = **again;
    ASSERT_TRUE(first.table().setValue(0, Value::character("changed")).ok());
    // GO reads the record again, which brings in the value written through the other area.
    ASSERT_TRUE(second.go(1).ok());
    EXPECT_EQ(nameOf(second), "changed");
    ASSERT_TRUE(second.table().appendBlank().ok());
    // GO BOTTOM refreshes the table before it looks for the last record, so it finds the one
    // appended by the other area.
    ASSERT_TRUE(first.goBottom().ok());
    EXPECT_EQ(first.recno(), 2u);
}

// Two areas over one table (USE ... AGAIN), exclusive or shared, see each other's appends and
// hand out distinct autoincrement values.
TEST(Session, AgainAreasSeeEachOthersAppends) {
    // Both modes run the same steps, and the trace names the mode in a failure message.
    for (int exclusive : {1, 0}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        TempDir dir;
        std::string path = dir.file("log.dbf");
        {
            auto specs = parseFieldList("ID I AUTOINC, NAME C(8)");
            ASSERT_TRUE(specs.ok());
            auto t = Table::create(path, *specs);
            ASSERT_TRUE(t.ok());
            ASSERT_TRUE((*t)->appendBlank().ok());
            ASSERT_TRUE((*t)->setValue(1, Value::character("a")).ok());
            // Record 1 now holds ID 1 and "a"; closing the table lets the session open it
            // exclusively.
            ASSERT_TRUE((*t)->close().ok());
        }
        Session s(Session::Kind::Default);
        UseOptions first = inArea(1), second = againIn(2);
        // Both areas ask for the same mode.
        first.exclusive = second.exclusive = exclusive;
        auto a = s.use(path, first);
        ASSERT_TRUE(a.ok()) << a.error().message;
        auto b = s.use(path, second);
        ASSERT_TRUE(b.ok()) << b.error().message;
        WorkArea& one = **a;
        WorkArea& two = **b;
        // One letter per record is enough, and it drops the padding of the C(8) field.
        auto textOf = [](WorkArea& w) { return std::string(w.table().textView(1).substr(0, 1)); };
        // Checks that the requested mode took effect, since the rest would otherwise test the same
        // mode twice.
        ASSERT_EQ(one.table().exclusive(), exclusive == 1);

        ASSERT_TRUE(one.table().appendBlank().ok());
        ASSERT_TRUE(one.table().setValue(1, Value::character("b")).ok());
        ASSERT_TRUE(two.goBottom().ok());
        EXPECT_EQ(two.recno(), 2u);
        EXPECT_EQ(textOf(two), "b");
        // Appending in turns, one, two, one, makes each area continue from a record and an ID that
        // the other handed out last.
        ASSERT_TRUE(two.table().appendBlank().ok());
        ASSERT_TRUE(two.table().setValue(1, Value::character("c")).ok());
        ASSERT_TRUE(one.table().appendBlank().ok());
        ASSERT_TRUE(one.table().setValue(1, Value::character("d")).ok());

        // Each area walks all four records and finds every other area's value.
        for (WorkArea* area : {&one, &two}) {
            ASSERT_TRUE(area->goTop().ok());
            std::string names;
            std::vector<std::int64_t> ids;
            while (!area->eof()) {
                names += textOf(*area);
                ids.push_back(area->table().value(0)->integer);
                ASSERT_TRUE(area->skip(1).ok());
            }
            EXPECT_EQ(names, "abcd");
            EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
            EXPECT_EQ(area->table().recordCount(), 4u);
        }
        // The session has to let go of the file before it is opened again to check what was
        // stored.
        ASSERT_TRUE(s.closeAll().ok());
        auto t = Table::open(path, OpenMode{true, true});
        ASSERT_TRUE(t.ok());
        EXPECT_EQ((*t)->recordCount(), 4u);
    }
}

TEST(Session, DefaultsAndTalk) {
    // A session made without a kind is a private one.
    Session def(Session::Kind::Default), priv;
    EXPECT_TRUE(def.settings().exclusive);
    EXPECT_FALSE(priv.settings().exclusive);
    const Settings& st = priv.settings();
    EXPECT_FALSE(st.exact || st.deleted || st.nearSeek || st.unique || st.century || st.confirm ||
                 st.multiLocks);
    EXPECT_TRUE(st.safety && st.talk && st.fullPath && st.escape);
    EXPECT_EQ(st.collate, "MACHINE");
    std::vector<std::string> lines;
    priv.setTalkSink([&](std::string_view l) { lines.emplace_back(l); });
    priv.talk("5 records indexed");
    priv.settings().talk = false;
    priv.talk("hidden");
    // With TALK off the second line never reached the sink.
    EXPECT_EQ(lines, std::vector<std::string>{"5 records indexed"});
    // Code borrowing TALK saves the sink and puts it back.
    priv.settings().talk = true;
    // A copy of the sink, so it survives being replaced below.
    TalkSink saved = priv.talkSink();
    ASSERT_TRUE(saved);
    std::vector<std::string> borrowed;
    priv.setTalkSink([&](std::string_view l) { borrowed.emplace_back(l); });
    priv.talk("3 records packed");
    priv.setTalkSink(saved);
    priv.talk("2 records copied");
    EXPECT_EQ(borrowed, std::vector<std::string>{"3 records packed"});
    EXPECT_EQ(lines, (std::vector<std::string>{"5 records indexed", "2 records copied"}));
    // A session starts without a sink.
    EXPECT_FALSE(def.talkSink());
    // Blanks around a are dropped, the quotes keep the blank in b c and the comma in d,e, and the
    // empty entry before f gives nothing.
    EXPECT_EQ(splitSearchPath(" a , 'b c';\"d,e\" ,, f"),
              (std::vector<std::string>{"a", "b c", "d,e", "f"}));
}

TEST(Session, CursorsAreTemporaryAndTransactionsNest) {
    TempDir dir;
    makeNames(dir.file("t.dbf"), {"a"});
    Session s;
    WorkArea& t = **s.use(dir.file("t.dbf"));
    std::vector<FieldSpec> fields = {{"X", 'N', 3}};
    auto cur = s.createCursor("tmp", fields);
    ASSERT_TRUE(cur.ok());
    // Copied before closing, because the area behind cur no longer has its table afterwards.
    std::string cursorPath = (*cur)->table().path();
    EXPECT_TRUE(io::fileExists(cursorPath));
    ASSERT_TRUE(s.closeArea((*cur)->number()).ok());
    EXPECT_FALSE(io::fileExists(cursorPath));
    // The cursor's directory goes together with its file.
    EXPECT_FALSE(io::directoryExists(io::directoryOf(cursorPath)));

    // Table buffering is refused until multiple locks are switched on.
    EXPECT_EQ(t.setBuffering(Buffering::OptimisticTable).number(), err::kNeedsMultilocks);
    s.settings().multiLocks = true;
    ASSERT_TRUE(t.setBuffering(Buffering::OptimisticTable).ok());
    ASSERT_TRUE(t.setBuffering(Buffering::None).ok());
    // Five levels are allowed; the sixth is refused and leaves the level at 5.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.beginTransaction().ok());
    EXPECT_EQ(s.beginTransaction().number(), err::kTransactionTooDeep);
    // Four of five levels end, so the changes below happen at level 1, where the rollback undoes
    // them.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.endTransaction().ok());
    EXPECT_EQ(s.transactionLevel(), 1);
    ASSERT_TRUE(t.table().setValue(0, Value::character("changed")).ok());
    ASSERT_TRUE(t.table().appendBlank().ok());
    ASSERT_TRUE(s.rollback().ok());
    EXPECT_EQ(s.transactionLevel(), 0);
    // The appended record is gone, so the count is back to 1.
    EXPECT_EQ(t.table().recordCount(), 1u);
    // The append had moved the pointer to record 2, so the first record is loaded again before its
    // name is read.
    ASSERT_TRUE(t.go(1).ok());
    EXPECT_EQ(nameOf(t), "a");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// GO TOP / SKIP / GO BOTTOM / SKIP -1 against the visible records computed directly, for small
// random tables, with and without SET DELETED, a filter and a reversed order.
TEST(Session, NavigationMatchesTheVisibleRecords) {
    TempDir dir;
    // A fixed seed makes each run build the same tables. The draws share one sequence, so an added
    // or removed next() changes all the data after it.
    std::uint64_t x = 12345;
    auto next = [&](int n) {
        // Unsigned overflow wraps by definition. The result uses the high bits, because the low
        // bits of such a generator repeat after short periods.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((x >> 33) % static_cast<std::uint64_t>(n));
    };
    for (int round = 0; round < 60; ++round) {
        // From 0 to 6 records, so empty tables occur as well.
        int size = next(7);
        std::vector<std::string> names;
        std::vector<std::uint32_t> deleted;
        for (int i = 1; i <= size; ++i) {
            // Four letters make "a", the name that the filter hides, frequent enough to matter.
            names.push_back(std::string(1, static_cast<char>('a' + next(4))));
            if (next(3) == 0) deleted.push_back(static_cast<std::uint32_t>(i));
        }
        std::string path = dir.file("nav" + std::to_string(round) + ".dbf");
        makeNames(path, names, deleted);
        Session s;
        s.settings().deleted = next(2) == 1;
        WorkArea& a = **s.use(path);
        bool filtered = next(2) == 1;
        if (filtered) a.setFilter([](WorkArea& w) -> Result<bool> { return nameOf(w) != "a"; });
        Reverse rev(a.table());
        bool reversed = next(2) == 1;
        if (reversed) a.setOrder(&rev);
        std::vector<std::uint32_t> visible;
        for (int i = 1; i <= size; ++i) {
            // With 5 records the reversed walk expects 5, 4, 3, 2, 1.
            auto n = static_cast<std::uint32_t>(reversed ? size + 1 - i : i);
            bool isDeleted = std::find(deleted.begin(), deleted.end(), n) != deleted.end();
            if (s.settings().deleted && isDeleted) continue;
            if (filtered && names[n - 1] == "a") continue;
            visible.push_back(n);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::uint32_t> forward, backward;
        ASSERT_TRUE(a.goTop().ok());
        while (!a.eof()) {
            forward.push_back(a.recno());
            ASSERT_TRUE(a.skip().ok());
        }
        EXPECT_EQ(forward, visible);
        // The walk ends on the phantom, even if nothing was visible at all.
        EXPECT_EQ(a.recno(), static_cast<std::uint32_t>(size + 1));
        ASSERT_TRUE(a.goBottom().ok());
        // Stepping back from the first visible record stays on it and sets BOF, so the loop ends
        // without recording it twice. With nothing visible both flags are set at once and the loop
        // does not run.
        while (!a.eof() && !a.bof()) {
            backward.push_back(a.recno());
            ASSERT_TRUE(a.skip(-1).ok());
        }
        // Collected from the bottom up, so it is turned round to compare with the same list.
        std::reverse(backward.begin(), backward.end());
        if (visible.empty()) {
            EXPECT_TRUE(a.eof());
        } else {
            EXPECT_EQ(backward, visible);
            EXPECT_TRUE(a.bof());
            EXPECT_EQ(a.recno(), visible.front());
        }
    }
}

}  // namespace
}  // namespace engine
