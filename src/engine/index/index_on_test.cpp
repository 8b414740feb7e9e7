// INDEX ON over tables: key types, options, the structural file, single index files.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

using testing::IndexedTable;
using testing::kPeopleFields;
using testing::people;
namespace fs = std::filesystem;

TEST_F(IndexedTable, TagsOfEveryKeyTypeOrderTheRecords) {
    makeTable("p.dbf", kPeopleFields, people());
    WorkArea& a = open("p.dbf");
    struct Case {
        const char* key;
        const char* name;
        bool descending;
        std::vector<std::uint32_t> order;
    };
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
        EXPECT_EQ(orderName(a), c.name);
        EXPECT_EQ(walk(a), c.order) << c.name;
        EXPECT_EQ(walkBack(a), c.order) << c.name;
        ok(verifyTag(a, AreaIndexes::of(a).controlling()));
    }
    ok(setOrder(a, ""));
    EXPECT_EQ(orderName(a), "");
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(setOrder(a, "NOSUCH").number(), err::kTagNotFound);
    ok(setOrder(a, 3));
    EXPECT_EQ(orderName(a), "AMOUNT");
    // SET ORDER ... DESCENDING walks an ascending tag backwards.
    ok(setOrder(a, "AMOUNT", {}, 1));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 5, 1, 3, 2}));
}

// Builds read plain field keys straight from the file; what they produce must equal the
// expression's key for every kind of value, the awkward ones included.
TEST_F(IndexedTable, BulkKeysEqualExpressionKeys) {
    makeTable(
        "k.dbf", "NAME C(6), QTY N(8,3), DAY D, OK L, N I",
        {{Value::character("caf\xe9"
                           ""),
          Value::num(-0.0, 3), Value::date(0), Value::logical(false), Value::int32(-2147483647)},
         {Value::character(""), Value::num(-12.5, 3), Value::date(2451545), Value::logical(true),
          Value::int32(0)},
         {Value::character("zZ y"), Value::num(9999.999, 3), Value::date(2299161),
          Value::logical(true), Value::int32(2147483647)},
         {Value::character("\xe0"
                           "b"),
          Value::num(0.001, 3), Value::date(5373484), Value::logical(false), Value::int32(1)}});
    WorkArea& a = open("k.dbf");
    ok(a.go(2));
    ok(a.table().deleteRecord());
    // A field of another open table with the same name is not read from this file.
    makeTable("o.dbf", "NAME C(6)", {{Value::character("OTHER")}});
    WorkArea& other = open("o.dbf", 2);
    ok(other.go(1));
    ok(m_session.select(1));
    const char* keys[] = {"NAME", "UPPER(NAME)", "k->NAME",       "QTY",    "DAY",
                          "OK",   "N",           "UPPER(k.name)", "o->NAME"};
    int n = 0;
    for (const char* key : keys) {
        ok(indexOn(a, tag(key, "T" + std::to_string(++n))));
        Status v = verifyTag(a, AreaIndexes::of(a).controlling());
        EXPECT_TRUE(v.ok()) << key << ": " << (v.ok() ? "" : v.error().message);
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
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1}));
    ok(seek(a, Value::nullOf(ValueType::Character)));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 2u);
    ok(seek(a, Value::character("B")));
    EXPECT_EQ(a.recno(), 1u);
    ok(indexOn(a, tag("QTY", "QTY")));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1}));
    ok(a.go(2));
    ok(a.table().setValue(1, Value::num(0)));
    ok(verifyTag(a, 1));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1}));
}

TEST_F(IndexedTable, DoubleCurrencyDateTimeAndFloatKeys) {
    const std::int64_t day = 2451974LL * kMsPerDay;
    makeTable("t.dbf", "B B, Y Y, T T, F F(8,2)",
              {{Value::num(2.5), Value::currency(-10000), Value::dateTime(day + 49530000),
                Value::num(-1, 2)},
               {Value::num(-7), Value::currency(123456), Value::dateTime(0), Value::num(3, 2)},
               {Value::num(0), Value::currency(0), Value::dateTime(day + 4000), Value::num(0, 2)}});
    WorkArea& a = open("t.dbf");
    struct Case {
        const char* key;
        char type;
        int length;
        std::vector<std::uint32_t> order;
        Value sought;
        std::uint32_t found;
    };
    const Case cases[] = {
        {"B", 'N', 8, {2, 3, 1}, Value::num(2.5), 1},
        {"Y", 'Y', 8, {1, 3, 2}, Value::currency(123456), 2},
        {"T", 'T', 8, {2, 3, 1}, Value::dateTime(day + 4000), 3},
        {"F", 'N', 8, {1, 3, 2}, Value::num(3), 2},
    };
    for (const Case& c : cases) {
        ok(indexOn(a, tag(c.key, c.key)));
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

// A build over many records tells its progress at every thousand and its total at the end, read
// straight from the records or key by key.
TEST_F(IndexedTable, TalkCountsEveryThousandRecords) {
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 2500; ++i) rows.push_back({Value::character("N" + std::to_string(i))});
    makeTable("m.dbf", "NAME C(8)", rows);
    WorkArea& a = open("m.dbf");
    std::vector<std::string> talk;
    m_session.settings().talk = true;
    m_session.setTalkSink([&](std::string_view line) { talk.emplace_back(line); });
    const std::vector<std::string> want = {"1000 records indexed", "2000 records indexed",
                                           "2500 records indexed"};
    for (const char* key : {"UPPER(NAME)", "NAME + 'x'"}) {
        talk.clear();
        ok(indexOn(a, tag(key, "T")));
        EXPECT_EQ(talk, want) << key;
    }
}

TEST_F(IndexedTable, UniqueForAndTalkOptions) {
    makeTable("p.dbf", std::string(kPeopleFields) + ", NOTES M", people());
    WorkArea& a = open("p.dbf");
    std::vector<std::string> talk;
    m_session.settings().talk = true;
    m_session.setTalkSink([&](std::string_view line) { talk.emplace_back(line); });
    IndexOnOptions u = tag("NAME", "UNAME");
    u.unique = true;
    ok(indexOn(a, u));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1, 3, 4}));
    ASSERT_FALSE(talk.empty());
    EXPECT_EQ(talk.back(), "5 records indexed");
    IndexOnOptions f = tag("NAME", "VIPS");
    f.forExpr = "VIP";
    ok(indexOn(a, f));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 3}));
    m_session.settings().unique = true;
    ok(indexOn(a, tag("VIP", "ONEEACH")));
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
    Status g = indexOn(a, tag("NAME", "GEN"));
    ASSERT_FALSE(g.ok());
    EXPECT_NE(g.error().message.find("GENERAL"), std::string::npos);
}

TEST_F(IndexedTable, TagOfTheTablesOwnCompoundFileIsStructural) {
    makeTable("own.dbf", "NAME C(8)", {{Value::character("B")}, {Value::character("A")}});
    {
        WorkArea& a = open("own.dbf");
        IndexOnOptions o = tag("NAME", "NAME");
        o.ofFile = m_dir.file("own.cdx");
        ok(indexOn(a, o));
        EXPECT_TRUE(a.table().structuralIndexFlag());
        IndexOnOptions other = tag("NAME", "BYNAME");
        other.ofFile = "extra.cdx";
        ok(indexOn(a, other));
        auto tags = tagList(a);
        ASSERT_EQ(tags.size(), 2u);
        EXPECT_TRUE(tags[0].structural);
        EXPECT_FALSE(tags[1].structural);
        ok(m_session.closeAll());
    }
    WorkArea& a = open("own.dbf");
    EXPECT_EQ(tagList(a).size(), 1u);  // only the structural file comes with the table
    ok(openIndex(a, "extra.cdx"));
    ok(setOrder(a, "BYNAME", "extra"));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1}));
}

TEST_F(IndexedTable, StructuralFileOpensWithItsTable) {
    makeTable("p.dbf", kPeopleFields, people());
    {
        WorkArea& a = open("p.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(indexOn(a, tag("AMOUNT", "AMOUNT")));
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
    EXPECT_EQ(a.recno(), 1u);
    ok(m_session.closeAll());
    fs::remove(m_dir.file("p.cdx"));
    UseOptions o;
    auto missing = m_session.use(m_dir.file("p.dbf"), o);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().number, err::kStructuralCdxMissing);
}

TEST_F(IndexedTable, CorruptStructuralFileFailsTheOpen) {
    makeTable("c.dbf", "NAME C(8)", {{Value::character("X")}});
    {
        WorkArea& a = open("c.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(m_session.closeAll());
    }
    {
        std::fstream f(m_dir.file("c.cdx"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12);
        f.put(static_cast<char>(0xFF));  // the directory's key length
    }
    UseOptions o;
    auto r = m_session.use(m_dir.file("c.dbf"), o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().number, err::kIndexMismatch);
}

TEST_F(IndexedTable, SingleIndexFilesBuildAndReopen) {
    makeTable("p.dbf", kPeopleFields, people());
    WorkArea& a = open("p.dbf");
    IndexOnOptions o;
    o.key = "AMOUNT";
    o.toFile = "amt.idx";
    o.descending = true;
    ok(indexOn(a, o));
    EXPECT_EQ(orderName(a), "AMT");
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 5, 1, 3, 2}));
    // SAFETY ON asks before overwriting; a refusal leaves the file alone.
    int asked = 0;
    o.descending = false;
    o.confirm = [&](std::string_view) { return ++asked, false; };
    ok(indexOn(a, o));
    EXPECT_EQ(asked, 1);
    ok(m_session.closeAll());
    WorkArea& b = open("p.dbf");
    ok(openIndex(b, "amt"));
    ok(setOrder(b, "AMT"));
    EXPECT_EQ(walk(b), (std::vector<std::uint32_t>{4, 5, 1, 3, 2}));
    ok(verifyTag(b, 0));
}

// A tag in another collating sequence is read and walked, but never sought or written with
// keys built the MACHINE way.
TEST_F(IndexedTable, GeneralCollationTagsAreReadOnly) {
    makeTable("g.dbf", "NAME C(6)", {{Value::character("b")}, {Value::character("A")}});
    {
        WorkArea& a = open("g.dbf");
        ok(indexOn(a, tag("NAME", "NAME")));
        ok(m_session.closeAll());
    }
    {
        auto f = IndexFile::open(m_dir.file("g.cdx"), false);
        ASSERT_TRUE(f.ok());
        std::uint32_t header = (*f)->tag(0).headerOffset();
        const char name[8] = {'G', 'E', 'N', 'E', 'R', 'A', 'L', 0};
        ok((*f)->file().write(header + 494, {reinterpret_cast<const std::uint8_t*>(name), 8}));
    }
    WorkArea& a = open("g.dbf");
    auto tags = tagList(a);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].collation, "GENERAL");
    ok(setOrder(a, "NAME"));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1}));
    Status s = seek(a, Value::character("A"));
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find("GENERAL"), std::string::npos);
    ok(a.go(1));
    EXPECT_FALSE(a.table().setValue(0, Value::character("C")).ok());
    EXPECT_FALSE(verifyTag(a, 0).ok());
}

// A build whose key fails for a record leaves the index files as they were.
TEST_F(IndexedTable, FailedBuildsLeaveOldFilesAlone) {
    makeTable("p.dbf", kPeopleFields, people());
    WorkArea& a = open("p.dbf");
    IndexOnOptions bad = tag("NAME + AMOUNT", "BAD");
    EXPECT_FALSE(indexOn(a, bad).ok());
    EXPECT_FALSE(fs::exists(m_dir.file("p.cdx")));
    EXPECT_FALSE(a.table().structuralIndexFlag());
    IndexOnOptions good;
    good.key = "NAME";
    good.toFile = "n.idx";
    ok(indexOn(a, good));
    IndexOnOptions worse = good;
    worse.key = "IIF(AMOUNT > 100, 1, NAME)";
    EXPECT_FALSE(indexOn(a, worse).ok());
    ok(m_session.closeAll());
    WorkArea& b = open("p.dbf");
    ok(openIndex(b, "n.idx"));
    ok(setOrder(b, "N"));
    EXPECT_EQ(walk(b), (std::vector<std::uint32_t>{2, 1, 5, 3, 4}));
    ok(verifyTag(b, 0));
}

TEST_F(IndexedTable, ClosingOtherIndexesKeepsTheStructuralOrder) {
    makeTable("p.dbf", kPeopleFields, people());
    WorkArea& a = open("p.dbf");
    ok(indexOn(a, tag("AMOUNT", "AMOUNT")));
    IndexOnOptions single;
    single.key = "NAME";
    single.toFile = "nm.idx";
    ok(indexOn(a, single));
    ASSERT_EQ(tagList(a).size(), 2u);
    EXPECT_EQ(tagList(a)[0].name, "NM");  // single index files count first
    ok(setOrder(a, "AMOUNT"));
    ok(closeIndexes(a));
    ASSERT_EQ(tagList(a).size(), 1u);
    EXPECT_EQ(orderName(a), "AMOUNT");
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1, 5, 4}));
    ok(openIndex(a, "nm"));
    ok(setOrder(a, "NM"));
    ok(closeIndexes(a));
    EXPECT_EQ(orderName(a), "");
}

}  // namespace
}  // namespace engine::index
