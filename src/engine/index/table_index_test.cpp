// Indexes over real tables: building, orders, SEEK, maintenance, the structural file,
// relations and the corpus tables with their compound files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/index/relation.h"
#include "engine/index/test_util.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::index {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Checks indexes against real table files: each test writes tables into a temporary directory,
// builds tags with indexOn and compares the record numbers met on a walk with a list worked out by
// hand or from a model. verifyTag complements the walks by checking a tag's entries against the
// table. The usual path is makeTable, which closes the file again, then open, then indexOn; tests
// that touch or reopen files call closeAll in between. The later tests add random changes, a
// second session, a second process and index files from a corpus.
class IndexedTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test, ahead of the first table opened, and so has to tolerate being
        // called repeatedly in one process.
        installIndexSupport();
        m_session.settings().talk = false;
    }
    // The result is dropped because several tests have closed everything already or leave an open
    // that failed on purpose.
    void TearDown() override { (void)m_session.closeAll(); }

    // Values are assigned by position; a row shorter than the field list leaves the remaining
    // fields blank. An assertion that fails here ends this helper but not the test that called it.
    void makeTable(const std::string& file, const std::string& fields,
                   const std::vector<std::vector<Value>>& rows) {
        auto specs = parseFieldList(fields);
        ASSERT_TRUE(specs.ok()) << specs.error().message;
        auto table = Table::create(m_dir.file(file), *specs);
        ASSERT_TRUE(table.ok()) << table.error().message;
        for (const auto& row : rows) {
            ASSERT_TRUE((*table)->appendBlank().ok());
            for (std::size_t i = 0; i < row.size(); ++i) {
                Status s = (*table)->setValue(static_cast<int>(i), row[i]);
                ASSERT_TRUE(s.ok()) << s.error().message;
            }
        }
        // Closed so that open() can take the table exclusively afterwards.
        ASSERT_TRUE((*table)->close().ok());
    }

    // A path starting with '/' is used as it stands, any other is placed in the temporary
    // directory. Exclusive is the default because tags can be created only on an exclusively
    // opened table. On failure the test is marked failed and goes on with the bare area.
    WorkArea& open(const std::string& path, int area = 1, int exclusive = 1) {
        UseOptions o;
        o.area = area;
        o.exclusive = exclusive;
        auto a = m_session.use(path.front() == '/' ? path : m_dir.file(path), o);
        EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.error().message);
        return a.ok() ? **a : m_session.area(area);
    }

    // A failure marks the test as failed but returns from this helper alone, so the statements
    // after the call still run.
    static void ok(const Status& s) { ASSERT_TRUE(s.ok()) << s.error().message; }

    // Record numbers in the area's current order, from GO TOP to EOF.
    static std::vector<std::uint32_t> walk(WorkArea& a) {
        std::vector<std::uint32_t> out;
        Status s = a.goTop();
        EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
        // The limit ends the loop if a broken order leads round in a circle.
        while (s.ok() && !a.eof() && out.size() < 100000) {
            out.push_back(a.recno());
            s = a.skip(1);
            EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
        }
        return out;
    }
    // Walks from the bottom up and reverses the list, so the result can be compared with the same
    // expected order as walk(). An error just shortens the list, which then fails that comparison.
    static std::vector<std::uint32_t> walkBack(WorkArea& a) {
        std::vector<std::uint32_t> out;
        Status s = a.goBottom();
        // Testing bof ends the loop once a step goes above the first record; for an empty order
        // eof ends it at once.
        while (s.ok() && !a.eof() && !a.bof() && out.size() < 100000) {
            out.push_back(a.recno());
            s = a.skip(-1);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    IndexOnOptions tag(std::string key, std::string name) {
        IndexOnOptions o;
        o.key = std::move(key);
        o.tag = std::move(name);
        return o;
    }

    // Declared before m_session, so it is destroyed after it: the files still exist while the
    // session goes away.
    TempDir m_dir;
    Session m_session{Session::Kind::Private};
};

// Chosen for awkward orders: records 1 and 5 tie on name, amount and date, record 4 is in lower
// case, record 3 has date 0 and amount 0, record 2 has a negative amount and ID.
std::vector<std::vector<Value>> people() {
    auto row = [](const char* name, double amount, int jdn, bool vip, int id) {
        return std::vector<Value>{Value::character(name), Value::num(amount, 2), Value::date(jdn),
                                  Value::logical(vip), Value::int32(id)};
    };
    return {row("SMITH", 10.5, 2451545, true, 3), row("ADAMS", -2, 2451000, false, -7),
            row("SMYTHE", 0, 0, true, 12), row("jones", 1e6, 2460000, false, 0),
            row("SMITH", 10.5, 2451545, false, 5)};
}
// The order of the fields must match the order of the values in people().
const char* kPeopleFields = "NAME C(10), AMOUNT N(10,2), BORN D, VIP L, ID I";

TEST_F(IndexedTable, TagsOfEveryKeyTypeOrderTheRecords) {
    makeTable("p.dbf", kPeopleFields, people());
    WorkArea& a = open("p.dbf");
    struct Case {
        const char* key;
        const char* name;
        bool descending;
        std::vector<std::uint32_t> order;
    };
    // Ties come out by record number, so SMITH gives 1 then 5. jones (4) sorts after all
    // upper-case names by byte value, but between ADAMS and SMITH under UPPER. The descending tag
    // is the exact mirror of the ascending one, ties included: 4, 3, 5, 1, 2.
    const Case cases[] = {
        {"NAME", "NAME", false, {2, 1, 5, 3, 4}},
        {"UPPER(NAME)", "UNAME", false, {2, 4, 1, 5, 3}},
        {"AMOUNT", "AMOUNT", false, {2, 3, 1, 5, 4}},
        {"BORN", "BORN", false, {3, 2, 1, 5, 4}},
        {"VIP", "VIP", false, {2, 4, 5, 1, 3}},
        {"ID", "ID", false, {2, 4, 1, 5, 3}},
        {"NAME", "NAMED", true, {4, 3, 5, 1, 2}},
        {"DTOS(BORN)+NAME", "MIXED", false, {3, 2, 1, 5, 4}},
    };
    for (const Case& c : cases) {
        IndexOnOptions o = tag(c.key, c.name);
        o.descending = c.descending;
        ok(indexOn(a, o));
        // A new tag takes control at once, which is why the walks need no setOrder.
        EXPECT_EQ(orderName(a), c.name);
        EXPECT_EQ(walk(a), c.order) << c.name;
        EXPECT_EQ(walkBack(a), c.order) << c.name;
        ok(verifyTag(a, AreaIndexes::of(a).controlling()));
    }
    ok(setOrder(a, ""));
    EXPECT_EQ(orderName(a), "");
    // Without an order the walk follows record numbers.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(setOrder(a, "NOSUCH").number(), err::kTagNotFound);
    // Order numbers count from 1 in order of creation, so 3 is AMOUNT. verifyTag and
    // AreaIndexes::tag count from 0.
    ok(setOrder(a, 3));
    EXPECT_EQ(orderName(a), "AMOUNT");
    // SET ORDER ... DESCENDING walks an ascending tag backwards.
    ok(setOrder(a, "AMOUNT", {}, 1));
    // Going backwards also reverses ties: record 5 comes before record 1.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 5, 1, 3, 2}));
}

// Builds read plain field keys straight from the file; what they produce must equal the
// expression's key for every kind of value, the awkward ones included.
TEST_F(IndexedTable, BulkKeysEqualExpressionKeys) {
    // Includes negative zero, a blank name, date 0 and integers at the ends of their range. "\xe0"
    // and "b" are separate literals because b is a hex digit and would otherwise be read as part
    // of the escape.
    makeTable(
        "k.dbf", "NAME C(6), QTY N(8,3), DAY D, OK L, N I",
        {{Value::character("caf\xe9"
                           ""),
          Value::num(-0.0, 3), Value::date(0), Value::logical(false), Value::int32(-2147483647)},
         {Value::character(""), Value::num(-12.5, 3), Value::date(2451545), Value::logical(true),
          Value::int32(0)},
         {Value::character("zZ y"), Value::num(99999.999, 3), Value::date(2299161),
          Value::logical(true), Value::int32(2147483647)},
         {Value::character("\xe0"
                           "b"),
          Value::num(0.001, 3), Value::date(5373484), Value::logical(false), Value::int32(1)}});
    WorkArea& a = open("k.dbf");
    ok(a.go(2));
    // A deleted record keeps its entries, so each tag still has to hold four.
    ok(a.table().deleteRecord());
    // A field of another open table with the same name is not read from this file.
    makeTable("o.dbf", "NAME C(6)", {{Value::character("OTHER")}});
    WorkArea& other = open("o.dbf", 2);
    // Puts the other area on its one record, so that o->NAME yields the same key, OTHER, for all
    // records of k.
    ok(other.go(1));
    // Returns to the first area before the indexes are built.
    ok(m_session.select(1));
    const char* keys[] = {"NAME", "UPPER(NAME)", "k->NAME",       "QTY",    "DAY",
                          "OK",   "N",           "UPPER(k.name)", "o->NAME"};
    int n = 0;
    for (const char* key : keys) {
        // Numbered tag names, T1, T2 and so on, because keys such as UPPER(NAME) are listed twice
        // in different spellings and are no tag names themselves.
        ok(indexOn(a, tag(key, "T" + std::to_string(++n))));
        Status v = verifyTag(a, AreaIndexes::of(a).controlling());
        EXPECT_TRUE(v.ok()) << key << ": " << (v.ok() ? "" : v.error().message);
        // Equal keys do not collapse: o->NAME gives four identical keys and still four entries.
        EXPECT_EQ(walk(a).size(), 4u) << key;
    }
}

TEST_F(IndexedTable, NullKeysSortFirstAndCanBeSought) {
    makeTable("n.dbf", "NAME C(4) NULL, QTY N(4,0) NULL",
              {{Value::character("BB"), Value::num(2)},
               {Value::nullOf(ValueType::Character), Value::nullOf(ValueType::Number)},
               {Value::character("AA"), Value::num(1)}});
    WorkArea& a = open("n.dbf");
    ok(indexOn(a, tag("NAME", "NAME")));
    auto tags = tagList(a);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].keyLength, 5);  // the null prefix byte
    // Null first, then AA (3), then BB (1).
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1}));
    ok(seek(a, Value::nullOf(ValueType::Character)));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 2u);
    // With EXACT off "B" matches BB, so the null prefix does not get in the way of a partial seek.
    ok(seek(a, Value::character("B")));
    EXPECT_EQ(a.recno(), 1u);
    ok(indexOn(a, tag("QTY", "QTY")));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1}));
    ok(a.go(2));
    // Changes the key from null to 0, which is still below 1, so the walk looks the same as
    // before. It is verifyTag that shows the entry was really replaced.
    ok(a.table().setValue(1, Value::num(0)));
    ok(verifyTag(a, 1));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1}));
}

TEST_F(IndexedTable, DescendingSeekAndFilteredOrders) {
    // In descending order the names run SMYTHE (3), SMITH (1), SMALL (4), ADAMS (2).
    makeTable("s.dbf", "NAME C(8), QTY N(3,0)",
              {{Value::character("SMITH"), Value::num(1)},
               {Value::character("ADAMS"), Value::num(2)},
               {Value::character("SMYTHE"), Value::num(3)},
               {Value::character("SMALL"), Value::num(4)}});
    WorkArea& a = open("s.dbf");
    IndexOnOptions o = tag("NAME", "NAMED");
    o.descending = true;
    ok(indexOn(a, o));
    // The first match in descending order is the highest key that begins with the value.
    ok(seek(a, Value::character("SM")));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 3u);
    ok(a.skip(1));
    // SKIP follows the descending order, so SMITH comes after SMYTHE.
    EXPECT_EQ(a.recno(), 1u);
    m_session.settings().nearSeek = true;
    ok(seek(a, Value::character("B")));
    // NEAR moves the record pointer but does not count as a match.
    EXPECT_FALSE(a.found());
    EXPECT_EQ(a.recno(), 2u);  // the next key after "B" going down
    m_session.settings().nearSeek = false;
    // GO TOP / SKIP in index order pass over what the filter hides.
    a.setFilter([](WorkArea& w) -> Result<bool> { return w.table().value(1)->asDouble() != 1; });
    // The filter hides record 1, the one with QTY 1; both directions have to step over it.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{3, 4, 2}));
    EXPECT_EQ(walkBack(a), (std::vector<std::uint32_t>{3, 4, 2}));
    // The key SMITH is in the tag, but its record is hidden, so the seek may not report it.
    ok(seek(a, Value::character("SMITH")));
    EXPECT_FALSE(a.found());
    a.clearFilter();
}

TEST_F(IndexedTable, CorruptStructuralFileFailsTheOpen) {
    makeTable("c.dbf", "NAME C(8)", {{Value::character("X")}});
    {
        WorkArea& a = open("c.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        // Everything is closed first, so that the byte changed below goes into a finished file.
        ok(m_session.closeAll());
    }
    {
        std::fstream f(m_dir.file("c.cdx"), std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites a single byte at offset 12; the rest of the file stays as it was built.
        f.seekp(12);
        f.put(static_cast<char>(0xFF));  // the directory's key length
    }
    UseOptions o;
    // Calls use() directly because open() would record the expected failure as a test failure.
    auto r = m_session.use(m_dir.file("c.dbf"), o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().number, err::kIndexMismatch);
}

TEST_F(IndexedTable, DeleteAndRecallFollowForDeletedClauses) {
    makeTable("d.dbf", kPeopleFields, people());
    WorkArea& a = open("d.dbf");
    IndexOnOptions o = tag("NAME", "LIVE");
    // Membership in the two tags depends on the deletion mark alone, so deleting or recalling must
    // move a record between them although no field changes.
    o.forExpr = "!DELETED()";
    ok(indexOn(a, o));
    IndexOnOptions g = tag("RECNO()", "GONE");
    g.forExpr = "DELETED()";
    ok(indexOn(a, g));
    // Deletes records 2 and 4 after both tags exist; the tags have to follow without a rebuild.
    ok(a.go(2));
    ok(a.table().deleteRecord());
    ok(a.go(4));
    ok(a.table().deleteRecord());
    // Tag 0 is LIVE and tag 1 is GONE, in order of creation.
    ok(verifyTag(a, 0));
    ok(verifyTag(a, 1));
    ok(setOrder(a, "LIVE"));
    // ADAMS and jones have left, leaving SMITH (1), SMITH (5) and SMYTHE (3).
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 5, 3}));
    ok(setOrder(a, "GONE"));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 4}));
    ok(a.go(2));
    ok(a.table().recall());
    ok(verifyTag(a, 0));
    ok(verifyTag(a, 1));
    // GONE is still the controlling order; with record 2 recalled just record 4 remains in it.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4}));
}

// A tag in another collating sequence is read and walked, but never sought or written with
// keys built the MACHINE way.
TEST_F(IndexedTable, GeneralCollationTagsAreReadOnly) {
    // By byte value "A" (record 2) sorts before "b" (record 1).
    makeTable("g.dbf", "NAME C(6)", {{Value::character("b")}, {Value::character("A")}});
    {
        WorkArea& a = open("g.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        // The index file is closed here before it is opened on its own and altered below.
        ok(m_session.closeAll());
    }
    {
        auto f = IndexFile::open(m_dir.file("g.cdx"), false);
        ASSERT_TRUE(f.ok());
        std::uint32_t header = (*f)->tag(0).headerOffset();
        // Eight bytes with the closing zero included.
        const char name[8] = {'G', 'E', 'N', 'E', 'R', 'A', 'L', 0};
        // Changes just the name of the sequence in the tag header; the stored keys remain those
        // built by indexOn.
        ok((*f)->file().write(header + 494, {reinterpret_cast<const std::uint8_t*>(name), 8}));
    }
    WorkArea& a = open("g.dbf");
    auto tags = tagList(a);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].collation, "GENERAL");
    ok(setOrder(a, "NAME"));
    // Reading follows the stored keys, so the order is unaffected by the changed name.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1}));
    Status s = seek(a, Value::character("A"));
    ASSERT_FALSE(s.ok());
    // The message has to name the sequence that was refused.
    EXPECT_NE(s.error().message.find("GENERAL"), std::string::npos);
    ok(a.go(1));
    // The replace would need a new key in this tag, so it fails as a whole.
    EXPECT_FALSE(a.table().setValue(0, Value::character("C")).ok());
    EXPECT_FALSE(verifyTag(a, 0).ok());
}

TEST_F(IndexedTable, DoubleCurrencyDateTimeAndFloatKeys) {
    // A date-time is a day number times kMsPerDay plus milliseconds: 49530000 is 13:45:30, 4000 is
    // four seconds past midnight.
    const std::int64_t day = 2451974LL * kMsPerDay;
    makeTable("t.dbf", "B B, Y Y, T T, F F(8,2)",
              {{Value::num(2.5), Value::currency(-10000), Value::dateTime(day + 49530000),
                Value::num(-1, 2)},
               {Value::num(-7), Value::currency(123456), Value::dateTime(0), Value::num(3, 2)},
               {Value::num(0), Value::currency(0), Value::dateTime(day + 4000), Value::num(0, 2)}});
    WorkArea& a = open("t.dbf");
    // type and length are what tagList must report; found is the record on which a seek for sought
    // has to land.
    struct Case {
        const char* key;
        char type;
        int length;
        std::vector<std::uint32_t> order;
        Value sought;
        std::uint32_t found;
    };
    // All four types give keys of eight bytes, and negative values must sort first: for B the
    // order is -7, 0, 2.5. A float field is indexed as plain type N, and its value 3 with two
    // decimals is found by a 3 without any.
    const Case cases[] = {
        {"B", 'N', 8, {2, 3, 1}, Value::num(2.5), 1},
        {"Y", 'Y', 8, {1, 3, 2}, Value::currency(123456), 2},
        {"T", 'T', 8, {2, 3, 1}, Value::dateTime(day + 4000), 3},
        {"F", 'N', 8, {1, 3, 2}, Value::num(3), 2},
    };
    for (const Case& c : cases) {
        ok(indexOn(a, tag(c.key, c.key)));
        // The newest tag is last in the list.
        auto info = tagList(a).back();
        EXPECT_EQ(info.keyType, c.type) << c.key;
        EXPECT_EQ(info.keyLength, c.length) << c.key;
        EXPECT_EQ(walk(a), c.order) << c.key;
        ok(seek(a, c.sought));
        EXPECT_TRUE(a.found()) << c.key;
        EXPECT_EQ(a.recno(), c.found) << c.key;
        ok(verifyTag(a, AreaIndexes::of(a).controlling()));
    }
}

TEST_F(IndexedTable, TagOfTheTablesOwnCompoundFileIsStructural) {
    makeTable("own.dbf", "NAME C(8)", {{Value::character("B")}, {Value::character("A")}});
    {
        WorkArea& a = open("own.dbf");
        IndexOnOptions o = tag("NAME", "NAME");
        // Names the table's own compound file explicitly. The result has to be the same as without
        // OF: a structural tag and the flag set in the table.
        o.ofFile = m_dir.file("own.cdx");
        ok(indexOn(a, o));
        EXPECT_TRUE(a.table().structuralIndexFlag());
        IndexOnOptions other = tag("NAME", "BYNAME");
        // A second file with another name stays an ordinary index that must be opened by hand.
        other.ofFile = "extra.cdx";
        ok(indexOn(a, other));
        auto tags = tagList(a);
        ASSERT_EQ(tags.size(), 2u);
        EXPECT_TRUE(tags[0].structural);
        EXPECT_FALSE(tags[1].structural);
        // Closing and reopening separates what comes with the table from what the area merely had
        // open.
        ok(m_session.closeAll());
    }
    WorkArea& a = open("own.dbf");
    EXPECT_EQ(tagList(a).size(), 1u);  // only the structural file comes with the table
    ok(openIndex(a, "extra.cdx"));
    // The third argument says which file the tag is in, by name without extension.
    ok(setOrder(a, "BYNAME", "extra"));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1}));
}

TEST_F(IndexedTable, UniqueForAndTalkOptions) {
    // The memo field is appended at the end, where the rows of people() have no value for it.
    makeTable("p.dbf", std::string(kPeopleFields) + ", NOTES M", people());
    WorkArea& a = open("p.dbf");
    std::vector<std::string> talk;
    m_session.settings().talk = true;
    // The sink stores the lines in a local vector, which makes the progress text testable.
    m_session.setTalkSink([&](std::string_view line) { talk.emplace_back(line); });
    IndexOnOptions u = tag("NAME", "UNAME");
    u.unique = true;
    ok(indexOn(a, u));
    // A unique tag keeps the first record of each key: SMITH stands for record 1, and record 5 is
    // left out.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1, 3, 4}));
    ASSERT_FALSE(talk.empty());
    // Counts the records read, five, not the four entries kept.
    EXPECT_EQ(talk.back(), "5 records indexed");
    IndexOnOptions f = tag("NAME", "VIPS");
    f.forExpr = "VIP";
    ok(indexOn(a, f));
    // Records 1 and 3 are the ones with VIP set, here in name order.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 3}));
    // The session setting makes a tag unique although its options do not ask for it.
    m_session.settings().unique = true;
    ok(indexOn(a, tag("VIP", "ONEEACH")));
    // One record for each logical value: the first false is record 2, the first true record 1.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1}));
    auto tags = tagList(a);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_TRUE(tags[0].unique);
    EXPECT_EQ(tags[1].forExpr, "VIP");
    EXPECT_TRUE(tags[2].structural);
    EXPECT_EQ(tags[2].collation, "MACHINE");
    // A memo field is no key.
    EXPECT_EQ(indexOn(a, tag("NOTES", "NOTES")).number(), err::kInvalidForMemo);
    // A key that fails for a record is an error of the build; other collations are refused.
    EXPECT_FALSE(indexOn(a, tag("NAME + AMOUNT", "BAD")).ok());
    m_session.settings().collate = "GENERAL";
    // Here the session's own setting is refused at build time, again with the sequence named in
    // the message.
    Status g = indexOn(a, tag("NAME", "GEN"));
    ASSERT_FALSE(g.ok());
    EXPECT_NE(g.error().message.find("GENERAL"), std::string::npos);
}

TEST_F(IndexedTable, SeekHonoursExactNearAndDeleted) {
    makeTable(
        "s.dbf", "NAME C(8)",
        {{Value::character("SMITH")}, {Value::character("ADAMS")}, {Value::character("SMYTHE")}});
    // Index order is ADAMS (2), SMITH (1), SMYTHE (3).
    WorkArea& a = open("s.dbf");
    ok(indexOn(a, tag("NAME", "NAME")));
    Settings& s = m_session.settings();
    struct Case {
        const char* value;
        bool exact, nearSeek, found, eof;
        std::uint32_t recno;
    };
    // Record 4 is the end-of-file position of a table with three records. "SM" under EXACT finds
    // nothing and goes there, but with NEAR it stops at SMITH, the next higher key. Empty text
    // matches the first key, ADAMS. "SMITHSONIAN" is longer than the 8-byte key and must not be
    // cut down to match SMITH.
    const Case cases[] = {
        {"SM", false, false, true, false, 1},   {"SM", true, false, false, true, 4},
        {"SM", true, true, false, false, 1},    {"ZZ", false, true, false, true, 4},
        {"SMITH", true, false, true, false, 1}, {"SMITH   ", true, false, true, false, 1},
        {"", false, false, true, false, 2},     {"SMITHSONIAN", false, false, false, true, 4},
    };
    for (const Case& c : cases) {
        // Both settings are changed between seeks on the same tag, so they have to be read at each
        // seek.
        s.exact = c.exact;
        s.nearSeek = c.nearSeek;
        ok(seek(a, Value::character(c.value)));
        EXPECT_EQ(a.found(), c.found) << c.value << c.exact << c.nearSeek;
        EXPECT_EQ(a.eof(), c.eof) << c.value << c.exact << c.nearSeek;
        EXPECT_EQ(a.recno(), c.recno) << c.value << c.exact << c.nearSeek;
    }
    s.exact = false;
    s.nearSeek = false;
    // After a SEEK, SKIP continues in index order.
    ok(seek(a, Value::character("SMI")));
    ok(a.skip(1));
    // Record order would have led from 1 to 2; index order leads to SMYTHE.
    EXPECT_EQ(a.recno(), 3u);
    // A deleted match is passed over with SET DELETED ON.
    ok(a.go(1));
    ok(a.table().deleteRecord());
    // Turned on after the deletion, so SMITH is still in the tag and the seek itself has to step
    // over it.
    s.deleted = true;
    ok(seek(a, Value::character("SM")));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 3u);
    // A number cannot be turned into a key of a character tag.
    EXPECT_EQ(seek(a, Value::num(1)).number(), err::kDataTypeMismatch);
    ok(setOrder(a, ""));
    EXPECT_EQ(seek(a, Value::character("SM")).number(), err::kNoIndexOrder);
    // Naming the tag in the call is enough; no controlling order is needed.
    ok(seek(a, Value::character("AD"), "NAME"));
    EXPECT_TRUE(a.found());
}

TEST_F(IndexedTable, StructuralFileOpensWithItsTable) {
    makeTable("p.dbf", kPeopleFields, people());
    {
        WorkArea& a = open("p.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(indexOn(a, tag("AMOUNT", "AMOUNT")));
        // The flag is stored with the table and makes the next open look for the compound file.
        EXPECT_TRUE(a.table().structuralIndexFlag());
        ok(m_session.closeAll());
    }
    WorkArea& a = open("p.dbf");
    auto tags = tagList(a);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].name, "NAME");
    EXPECT_EQ(orderName(a), "");  // opening chooses no order
    ok(setOrder(a, "AMOUNT"));
    ok(seek(a, Value::num(10.5)));
    EXPECT_TRUE(a.found());
    // Records 1 and 5 both have 10.5; the seek lands on the lower record number.
    EXPECT_EQ(a.recno(), 1u);
    ok(m_session.closeAll());
    // The flag stays set in the table while its file is gone, which must fail the open instead of
    // going on without the index.
    fs::remove(m_dir.file("p.cdx"));
    UseOptions o;
    auto missing = m_session.use(m_dir.file("p.dbf"), o);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().number, err::kStructuralCdxMissing);
}

TEST_F(IndexedTable, SingleIndexFilesBuildAndReopen) {
    makeTable("p.dbf", kPeopleFields, people());
    WorkArea& a = open("p.dbf");
    IndexOnOptions o;
    o.key = "AMOUNT";
    o.toFile = "amt.idx";
    o.descending = true;
    ok(indexOn(a, o));
    // A single index file has no tag name, so the order is called after the file, in upper case.
    EXPECT_EQ(orderName(a), "AMT");
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 5, 1, 3, 2}));
    // SAFETY ON asks before overwriting; a refusal leaves the file alone.
    int asked = 0;
    // Asks for the opposite direction, so that an overwrite would show in the walk further down.
    o.descending = false;
    // Counts the question and refuses. indexOn still returns success: a refusal is no error.
    o.confirm = [&](std::string_view) { return ++asked, false; };
    ok(indexOn(a, o));
    EXPECT_EQ(asked, 1);
    ok(m_session.closeAll());
    WorkArea& b = open("p.dbf");
    ok(openIndex(b, "amt"));
    ok(setOrder(b, "AMT"));
    // Still descending after the reopen, so the direction comes from the file and the refused
    // build changed nothing.
    EXPECT_EQ(walk(b), (std::vector<std::uint32_t>{4, 5, 1, 3, 2}));
    ok(verifyTag(b, 0));
}

TEST_F(IndexedTable, RelationsPositionChildrenAndChain) {
    makeTable("cust.dbf", "ID I, NAME C(8), REGION C(2)",
              {{Value::int32(1), Value::character("ALPHA"), Value::character("N")},
               {Value::int32(2), Value::character("BETA"), Value::character("S")},
               {Value::int32(3), Value::character("GAMMA"), Value::character("X")}});
    makeTable("ord.dbf", "CUST I, AMOUNT N(8,2)",
              {{Value::int32(2), Value::num(5, 2)},
               {Value::int32(1), Value::num(7, 2)},
               {Value::int32(9), Value::num(1, 2)},
               {Value::int32(1), Value::num(3, 2)}});
    makeTable("reg.dbf", "CODE C(2), TITLE C(10)",
              {{Value::character("S"), Value::character("SOUTH")},
               {Value::character("N"), Value::character("NORTH")}});
    // The chain runs from orders to customers to regions, each table in its own area.
    WorkArea& ord = open("ord.dbf", 1);
    WorkArea& cust = open("cust.dbf", 2);
    WorkArea& reg = open("reg.dbf", 3);
    ok(indexOn(cust, tag("ID", "ID")));
    ok(indexOn(reg, tag("CODE", "CODE")));
    ok(setRelation(ord, "CUST", cust, false));
    ok(setRelation(cust, "REGION", reg, false));
    ok(ord.goTop());
    // The first order belongs to customer 2, which is record 2 of the child.
    EXPECT_EQ(cust.recno(), 2u);
    EXPECT_EQ(reg.recno(), 1u);  // chained: BETA is in region S
    ok(ord.skip(1));
    EXPECT_EQ(cust.recno(), 1u);
    EXPECT_EQ(reg.recno(), 2u);
    ok(ord.skip(1));  // customer 9 does not exist
    EXPECT_TRUE(cust.eof());
    // The customer area at end of file gives a blank REGION, which matches no code, so the
    // grandchild goes to end of file as well.
    EXPECT_TRUE(reg.eof());
    auto name = cust.table().value("NAME");
    ASSERT_TRUE(name.ok());
    // Fields read at end of file are blank but keep their full width.
    EXPECT_EQ(name->text, std::string(8, ' '));
    ok(ord.go(4));
    EXPECT_EQ(cust.recno(), 1u);
    // A numeric relation into a child in record order goes to that record number.
    ok(setOrder(cust, ""));
    ok(setRelation(ord, "CUST", cust, false));
    // Customer number 9 is now taken as record 9 of a table with three records, hence end of file.
    ok(ord.go(3));
    EXPECT_TRUE(cust.eof());
    ok(ord.go(1));
    EXPECT_EQ(cust.recno(), 2u);
    // A text relation into a child without an order is error 26; SET RELATION TO removes all.
    ok(setOrder(reg, ""));
    EXPECT_EQ(setRelation(cust, "REGION", reg, true).number(), err::kNoIndexOrder);
    clearRelations(ord);
    clearRelations(cust);
    EXPECT_TRUE(relations(ord).empty());
    // Places the child by hand. If a relation had survived, moving the parent to its record 2
    // would pull the child to record 1.
    ok(cust.go(3));
    ok(ord.go(2));
    EXPECT_EQ(cust.recno(), 3u);
}

// Random appends, replaces, deletes, recalls and packs on a table with several tags. After
// every step each order is walked and compared with the same order computed from an in-memory
// copy of the records, and each tag is checked entry by entry against the table.
TEST_F(IndexedTable, RandomChangesKeepEveryTagInStep) {
    // Starts empty, so the first keys reach the tags through appends and not through a build.
    makeTable("r.dbf", "NAME C(12), QTY N(6,0), DAY D, CODE C(4)", {});
    WorkArea& a = open("r.dbf");
    // Text is kept padded as the table stores it, so that comparing strings here equals comparing
    // keys.
    struct Row {
        std::string name;  // padded to 12
        int qty = 0;
        int day = 0;
        std::string code;  // padded to 4
        // Matters to pack() alone; no tag below filters on deletion, so deleted records keep their
        // entries.
        bool deleted = false;
    };
    std::vector<Row> model;  // record n is model[n - 1]
    struct TagSpec {
        const char* key;
        const char* name;
        const char* forExpr;
        bool descending, unique;
    };
    // The position in this list is also the case number in expected() and the tag number; a new
    // entry needs a case there.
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
        // A pair sorts by key and then by record number, which is the tie rule the tags follow.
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
                    // Zero padding makes text order equal numeric order: 7 becomes 000000000007
                    // and sorts before 000000000042. It holds because no value is negative.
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
                    // The FOR condition QTY > 50, so exactly 50 stays out.
                    if (row.qty <= 50) continue;
                    k = upper(row.name);
                    break;
            }
            keys.emplace_back(k, r);
        }
        std::sort(keys.begin(), keys.end());
        std::vector<std::uint32_t> order;
        for (auto& [k, r] : keys) {
            // After the sort the first record of a key has the lowest number, and that is the one
            // a unique tag keeps.
            if (specs[t].unique && !seen.insert(k).second) continue;
            order.push_back(r);
        }
        // Comes last, so ties are reversed too.
        if (specs[t].descending) std::reverse(order.begin(), order.end());
        return order;
    };
    // A fixed seed with plain remainders instead of library distributions gives the same sequence
    // of steps on every platform, so a failing step can be repeated.
    std::mt19937 rng(20261222);
    Table& table = a.table();
    auto randomRow = [&](std::uint32_t r) {
        std::string name;
        // Zero to five letters from an alphabet of four: blank names, duplicates and names
        // differing just in case all come up often.
        for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) name += "abXY"[rng() % 4];
        Row& row = model[r - 1];
        row.name = pad(name, 12);
        // 0 to 99, so replaces move records both ways across the limit of 50.
        row.qty = static_cast<int>(rng() % 100);
        row.day = static_cast<int>(2451545 + rng() % 30);
        row.code = pad(std::string(1, "PQR"[rng() % 3]), 4);
        // Four separate replaces follow, and each of them has to leave the tags it touches in
        // step.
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
        // The first step must append. The test for zero also protects the remainders by count in
        // the branches below.
        if (count == 0 || op < 35) {
            ok(table.appendBlank());
            // The model row has to exist before randomRow writes to it.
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
            // Packing renumbers the records. Erasing the same rows while keeping their order
            // preserves the rule that record n is model[n - 1].
            ok(table.pack());
            // The position may be end of file, where the last walk stopped, or past the end after
            // a pack; then this step changes nothing.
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
        // The walks are done on every fourth step and on all of the last nineteen; verifyTag runs
        // on each step.
        if (step % 4 == 0 || step > 380) {
            for (int t = 0; t < ix.tagCount(); ++t) {
                // setOrder counts from 1, the loop from 0.
                ok(setOrder(a, t + 1));
                ASSERT_EQ(walk(a), expected(t)) << specs[t].name;
            }
        }
    }
    // Guards against a run in which packs kept the table too small to test much.
    EXPECT_GT(model.size(), 20u);
    // Zap has to empty the tags but leave them in place, still usable as orders.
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
        // The tag is created while the table is open exclusively; the shared opens below could not
        // do it.
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(m_session.closeAll());
    }
    // A second session in the same process plays the other user, with its own open of the same
    // files.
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
    // Flush hands over what the first session wrote, refresh makes the second one take notice.
    ok(a.table().flush());
    ok((*b)->table().refresh());
    ok(seek(**b, Value::character("THREE")));
    EXPECT_TRUE((*b)->found());
    // The records are ONE, TWO, THREE, FOUR in order of appending, so THREE is record 3.
    EXPECT_EQ((*b)->recno(), 3u);
    ok((*b)->table().goTo(1));
    // Turns ONE into ZERO from the second session. The first one then seeks it without a refresh
    // and still has to find the new key.
    ok((*b)->table().setValue(0, Value::character("ZERO")));
    ok(seek(a, Value::character("ZERO")));
    EXPECT_TRUE(a.found());
    ok(verifyTag(a, 0));
    ok(verifyTag(**b, 0));
    // A walk under way in one session continues over keys the other adds meanwhile.
    ok((*b)->goTop());
    EXPECT_EQ((*b)->recno(), 4u);  // FOUR
    // Becomes records 5 and 6, one sorting before the current position of the other session's walk
    // and one after its last key.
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
        // Nothing is open when the process forks, so the child inherits no table or lock from this
        // session.
        ok(m_session.closeAll());
    }
    // Reports by return value instead of assertions, because the child can pass on nothing but its
    // exit code.
    auto appendMany = [this](Session& s, const char* prefix) -> bool {
        UseOptions o;
        o.exclusive = 0;
        auto a = s.use(m_dir.file("mp.dbf"), o);
        if (!a.ok()) return false;
        // Each append is followed at once by a replace, which must land on this process's own new
        // record while the other process is appending too.
        for (int i = 0; i < 60; ++i) {
            if (!(*a)->table().appendBlank().ok()) return false;
            std::string name = std::string(prefix) + std::to_string(i);
            if (!(*a)->table().setValue(0, Value::character(name)).ok()) return false;
        }
        return (*a)->table().flush().ok() && s.closeAll().ok();
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child opens a session of its own and leaves through _exit, which skips destructors and
    // test teardown; otherwise it would remove the temporary directory under the parent.
    if (child == 0) {
        Session s(Session::Kind::Private);
        s.settings().talk = false;
        ::_exit(appendMany(s, "CHILD") ? 0 : 1);
    }
    Session mine(Session::Kind::Private);
    mine.settings().talk = false;
    EXPECT_TRUE(appendMany(mine, "PARENT"));
    int status = 0;
    // Waits before checking, so that both writers are finished.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    WorkArea& a = open("mp.dbf");
    // 60 records from each process; a lost append would lower the count.
    EXPECT_EQ(a.table().recordCount(), 120u);
    ok(verifyTag(a, 0));
    ok(setOrder(a, "NAME"));
    ok(seek(a, Value::character("CHILD59")));
    EXPECT_TRUE(a.found());
}

// Every corpus table with a compound file: each tag holds the table's keys in order (the two
// damaged files are reported as not matching), and seeks of each key land on its record.
TEST_F(IndexedTable, CorpusIndexesMatchTheirTables) {
    struct Case {
        const char* table;
        const char* cdx;
        bool damaged;
        // A mismatch in the tag of this name is skipped and does not count as damage.
        const char* foreignTag = "";  // built by another engine with other rules
    };
    const Case cases[] = {
        {"dbd-xbase/t/rooms.dbf", "dbd-xbase/t/rooms.cdx", false},
        {"harbour-core/gtnap-dados/cotacao.dbf", "harbour-core/gtnap-dados/cotacao.cdx", false},
        {"hwgui/utils/designer/xmlrun/ALBUM.DBF", "hwgui/utils/designer/xmlrun/ALBUM.CDX", false},
        {"oohg-samples/edit/clientes.dbf", "oohg-samples/edit/clientes.cdx", false},
        {"oohg-samples/edit_extended/test1.dbf", "oohg-samples/edit_extended/test1.cdx", false},
        {"oohg-samples/netio/data/tests.dbf", "oohg-samples/netio/data/tests.cdx", false},
        {"openminigui/SAMPLES/Advanced/ErrorView/TEST.dbf",
         "openminigui/SAMPLES/Advanced/ErrorView/TEST.cdx", false,
         // DTOS(F1)+STR(F0) in 15 bytes: STR() took the field's width there, ours gives 10.
         "DTN"},
        {"openminigui/SAMPLES/BASIC/CONTACTOS/CONTACTOS.dbf",
         "openminigui/SAMPLES/BASIC/CONTACTOS/CONTACTOS.cdx", false},
        {"openminigui/SAMPLES/BASIC/CONTACTOS/TIPOS.dbf",
         "openminigui/SAMPLES/BASIC/CONTACTOS/TIPOS.cdx", false},
        {"openminigui/SAMPLES/BASIC/EditexPlus/TEST1.dbf",
         "openminigui/SAMPLES/BASIC/EditexPlus/Test1.cdx", false},
        {"damaged/openminigui/SAMPLES/BASIC/EditexPlus/Ciudades.dbf",
         "damaged/openminigui/SAMPLES/BASIC/EditexPlus/Ciudades.cdx", true},
        {"damaged/php-xbase/foxpro/issue115.dbf", "damaged/php-xbase/foxpro/issue115.cdx", true},
    };
    std::string corpus = std::string(KES_SHARED_DIR) + "/corpus/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Copies, so that the structural flag and the open modes cannot touch the corpus.
        fs::path dbf = m_dir.file(fs::path(c.table).filename().string());
        fs::path cdx = m_dir.file(fs::path(c.cdx).filename().string());
        fs::path src = fs::path(corpus + c.table);
        // Copies everything that shares the name, memo files included. The stem of the index is
        // compared separately because it may differ from the table's in case, as with TEST1.dbf
        // and Test1.cdx.
        for (const auto& e : fs::directory_iterator(src.parent_path())) {
            std::string stem = e.path().stem().string();
            if (stem != src.stem().string() && stem != fs::path(c.cdx).stem().string()) continue;
            fs::path to = m_dir.file(e.path().filename().string());
            fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
            // The copy takes over the source's permissions, which may lack write access.
            fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
        }
        UseOptions o;
        o.readOnly = true;
        auto area = m_session.use(dbf.string(), o);
        ASSERT_TRUE(area.ok()) << area.error().message;
        WorkArea& a = **area;
        // Without the flag the table does not bring its index along, so it is opened by name.
        if (!a.table().structuralIndexFlag()) ok(openIndex(a, cdx.string()));
        AreaIndexes& ix = AreaIndexes::of(a);
        ASSERT_GT(ix.tagCount(), 0);
        bool anyMismatch = false;
        for (int t = 0; t < ix.tagCount(); ++t) {
            Status v = verifyTag(a, t);
            // A tag that does not match is not walked or sought; the loop goes on with the next
            // one.
            if (!v.ok()) {
                EXPECT_EQ(v.number(), err::kIndexMismatch);
                if (ix.tag(t).name == c.foreignTag) continue;
                EXPECT_TRUE(c.damaged) << v.error().message;
                anyMismatch = true;
                continue;
            }
            ok(setOrder(a, t + 1));
            auto order = walk(a);
            // A tag with neither a FOR clause nor uniqueness has an entry for every record, so the
            // walk must meet them all.
            if (!ix.tag(t).key->hasFor() && !ix.tag(t).unique()) {
                EXPECT_EQ(order.size(), a.table().recordCount());
            }
            // Seek the key of every 5th record in the order: FOUND, on a record of that key.
            OpenTag& ot = ix.tag(t);
            for (std::size_t i = 0; i < order.size(); i += 5) {
                ok(a.go(order[i]));
                // Builds the key of the current record into the tag's own buffer.
                auto v2 = ot.key->build(ot.newKey.data());
                ASSERT_TRUE(v2.ok());
                // A copy, because the build after the seek overwrites the same buffer.
                std::vector<std::uint8_t> want = ot.newKey;
                // Turns the key bytes back into a value, so the seek has to encode it again and
                // arrive at the same key.
                Value val = decodeKey(want, ot.key->type(), ot.key->nullable());
                // With EXACT on a mere prefix match cannot pass for a hit.
                m_session.settings().exact = true;
                ok(seek(a, val));
                m_session.settings().exact = false;
                EXPECT_TRUE(a.found()) << ot.name << " record " << order[i];
                auto got = ot.key->build(ot.newKey.data());
                ASSERT_TRUE(got.ok());
                // Compares keys and not record numbers: with duplicate keys the seek may rightly
                // stop on an earlier record.
                EXPECT_EQ(ot.newKey, want) << ot.name;
            }
        }
        // Works both ways: a sound table may show no mismatch, a damaged one must show at least
        // one.
        EXPECT_EQ(anyMismatch, c.damaged);
        // Releases the files before the next table is copied and opened.
        ok(m_session.closeAll());
    }
}

}  // namespace
}  // namespace engine::index
