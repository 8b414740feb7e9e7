// Keys that read another work area through a relation, tags whose keys cannot be compiled when
// their table opens, and single index files built on shared tables.
#include <gtest/gtest.h>

#include "engine/index/indexed_table_fixture.h"
#include "engine/index/relation.h"
#include "engine/index/tag_key.h"

namespace engine::index {
namespace {

using testing::IndexedTable;

TEST(NamesOtherArea, FindsAliasesOutsideLiteralsAndOperators) {
    const std::string own[] = {"PFCOMP", "PFC"};
    struct Case {
        const char* text;
        bool other;
    };
    const Case cases[] = {
        {"UPPER(PRTFLIO.PORTFOLIO)+TICKER", true},
        {"prtflio->portfolio", true},
        {"PRTFLIO . PORTFOLIO", true},
        {"TICKER", false},
        {"PFCOMP.TICKER+pfc->PFID", false},  // the area's own alias and table name
        {"M.TICKER", false},                 // a memory variable
        {"FLAG.AND.OTHER", false},
        {".NOT.DONE.OR.X.T.", false},
        {".NOT.PRTFLIO.DONE", true},
        {"\"A.B\"+'C->D'+[E.F]+TICKER", false},
        {"STR(PRICE*1.5,10,2)", false},
        {"IIF(FLAG,.T.,.F.)", false},
        {"", false},
        {"\"unterminated A.B", false},
    };
    for (const Case& c : cases) EXPECT_EQ(namesOtherArea(c.text, own), c.other) << c.text;
}

class RelatedKeys : public IndexedTable {
protected:
    static constexpr const char* kKey = "UPPER(PRTFLIO.PORTFOLIO)+TICKER";

    void SetUp() override {
        IndexedTable::SetUp();
        makeTable("prtflio.dbf", "PFID I, PORTFOLIO C(8)",
                  {{Value::int32(1), Value::character("zeta")},
                   {Value::int32(2), Value::character("alpha")},
                   {Value::int32(3), Value::character("Mid")}});
        makeTable("pfcomp.dbf", "PFID I, TICKER C(4)",
                  {{Value::int32(1), Value::character("AAA")},
                   {Value::int32(2), Value::character("ZZZ")},
                   {Value::int32(3), Value::character("BBB")},
                   {Value::int32(2), Value::character("CCC")},
                   {Value::int32(9), Value::character("DDD")}});
    }

    // PFCOMP in area 1 related by PFID into PRTFLIO (area 2, ordered on PFID).
    WorkArea& openRelated() {
        WorkArea& pf = open("prtflio.dbf", 2);
        ok(indexOn(pf, tag("PFID", "PFID")));
        WorkArea& comp = open("pfcomp.dbf", 1);
        ok(setRelation(comp, "PFID", pf, false));
        return comp;
    }

    // Portfolio names in upper case, then the ticker; record 5 has no portfolio (blank key).
    const std::vector<std::uint32_t> kOrder{5, 4, 2, 3, 1};
};

TEST_F(RelatedKeys, BuildCheckAndReindexMoveTheRelatedTable) {
    WorkArea& comp = openRelated();
    ok(indexOn(comp, tag(kKey, "BYNAME")));
    EXPECT_EQ(walk(comp), kOrder);
    AreaIndexes& ix = AreaIndexes::of(comp);
    int n = ix.findTag("BYNAME");
    ASSERT_GE(n, 0);
    EXPECT_TRUE(ix.tag(n).key->readsOtherAreas());
    ok(comp.go(3));
    ok(verifyTag(comp, n));
    // The check leaves the area and its child where they were.
    EXPECT_EQ(comp.recno(), 3u);
    EXPECT_EQ(m_session.area(2).recno(), 3u);
    ok(reindex(comp));
    EXPECT_EQ(walk(comp), kOrder);
    ok(verifyTag(comp, n));
    // A FOR clause naming the related table is evaluated with it in place too.
    IndexOnOptions o = tag("TICKER", "INALPHA");
    o.forExpr = "PRTFLIO.PORTFOLIO = \"alpha\"";
    ok(indexOn(comp, o));
    EXPECT_EQ(walk(comp), (std::vector<std::uint32_t>{4, 2}));
    ok(verifyTag(comp, ix.findTag("INALPHA")));
}

TEST_F(RelatedKeys, ATagNamingAClosedTableOpensAndFailsOnlyWhenUsed) {
    {
        WorkArea& comp = openRelated();
        ok(indexOn(comp, tag("TICKER", "TICKER")));
        ok(indexOn(comp, tag(kKey, "BYNAME")));
        ok(m_session.closeAll());
    }
    WorkArea& comp = open("pfcomp.dbf", 1);
    ASSERT_TRUE(comp.used());
    std::vector<TagInfo> tags = tagList(comp);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].keyType, 'U');
    // The tag over the table's own field works; the other reports the compiler's error.
    ok(setOrder(comp, "TICKER"));
    EXPECT_EQ(walk(comp), (std::vector<std::uint32_t>{1, 3, 4, 5, 2}));
    EXPECT_FALSE(setOrder(comp, "BYNAME").ok());
    EXPECT_FALSE(seek(comp, Value::character("ALPHA"), "BYNAME").ok());
    // A change needs every key, so it fails too; the checks below find every tag intact.
    ok(comp.go(1));
    EXPECT_FALSE(comp.table().setValue(1, Value::character("AAB")).ok());
    // With the related table open the tag is usable.
    WorkArea& pf = open("prtflio.dbf", 2);
    ok(setOrder(pf, "PFID"));
    ok(setRelation(comp, "PFID", pf, false));
    ok(setOrder(comp, "BYNAME"));
    EXPECT_EQ(walk(comp), kOrder);
    AreaIndexes& ix = AreaIndexes::of(comp);
    for (int i = 0; i < ix.tagCount(); ++i) ok(verifyTag(comp, i));
}

TEST_F(IndexedTable, ASingleIndexFileMayBeBuiltOnASharedTable) {
    makeTable("t.dbf", "NAME C(6)",
              {{Value::character("PEAR")}, {Value::character("APPLE")}, {Value::character("FIG")}});
    WorkArea& a = open("t.dbf", 1, 0);
    ASSERT_FALSE(a.table().exclusive());
    // Tags of a compound file are everyone's: they still need the table exclusively.
    EXPECT_EQ(indexOn(a, tag("NAME", "NAME")).number(), err::kMustBeExclusive);
    IndexOnOptions o;
    o.key = "NAME";
    o.toFile = m_dir.file("own.idx");
    ok(indexOn(a, o));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 1}));
    ok(seek(a, Value::character("FIG")));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 3u);
    // Kept in step with the shared table's changes.
    ok(a.go(1));
    ok(a.table().setValue(0, Value::character("AAA")));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 2, 3}));
    ok(verifyTag(a, 0));
}

}  // namespace
}  // namespace engine::index
