// SEEK and navigation in index order: EXACT, NEAR, DELETED, filters, descending orders.
#include <gtest/gtest.h>

#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

using testing::IndexedTable;
using testing::kPeopleFields;
using testing::people;
namespace fs = std::filesystem;

TEST_F(IndexedTable, SeekHonoursExactNearAndDeleted) {
    makeTable(
        "s.dbf", "NAME C(8)",
        {{Value::character("SMITH")}, {Value::character("ADAMS")}, {Value::character("SMYTHE")}});
    WorkArea& a = open("s.dbf");
    ok(indexOn(a, tag("NAME", "NAME")));
    Settings& s = m_session.settings();
    struct Case {
        const char* value;
        bool exact, nearSeek, found, eof;
        std::uint32_t recno;
    };
    const Case cases[] = {
        {"SM", false, false, true, false, 1},   {"SM", true, false, false, true, 4},
        {"SM", true, true, false, false, 1},    {"ZZ", false, true, false, true, 4},
        {"SMITH", true, false, true, false, 1}, {"SMITH   ", true, false, true, false, 1},
        {"", false, false, true, false, 2},     {"SMITHSONIAN", false, false, false, true, 4},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(a.recno(), 3u);
    // A deleted match is passed over with SET DELETED ON.
    ok(a.go(1));
    ok(a.table().deleteRecord());
    s.deleted = true;
    ok(seek(a, Value::character("SM")));
    EXPECT_TRUE(a.found());
    EXPECT_EQ(a.recno(), 3u);
    EXPECT_EQ(seek(a, Value::num(1)).number(), err::kDataTypeMismatch);
    ok(setOrder(a, ""));
    EXPECT_EQ(seek(a, Value::character("SM")).number(), err::kNoIndexOrder);
    ok(seek(a, Value::character("AD"), "NAME"));
    EXPECT_TRUE(a.found());
}

TEST_F(IndexedTable, DescendingSeekAndFilteredOrders) {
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
    EXPECT_EQ(a.recno(), 1u);
    m_session.settings().nearSeek = true;
    ok(seek(a, Value::character("B")));
    EXPECT_FALSE(a.found());
    EXPECT_EQ(a.recno(), 2u);  // the next key after "B" going down
    m_session.settings().nearSeek = false;
    // GO TOP / SKIP in index order pass over what the filter hides.
    a.setFilter([](WorkArea& w) -> Result<bool> { return w.table().value(1)->asDouble() != 1; });
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{3, 4, 2}));
    EXPECT_EQ(walkBack(a), (std::vector<std::uint32_t>{3, 4, 2}));
    ok(seek(a, Value::character("SMITH")));
    EXPECT_FALSE(a.found());
    a.clearFilter();
}

// A tag that names a record the table does not have: a SEEK landing there is the
// index-mismatch error, not a found record at end of file.
TEST_F(IndexedTable, SeekOntoARecordBeyondTheTableIsAnError) {
    std::string dir =
        std::string(KES_CORPUS_DIR) + "/damaged/openminigui/SAMPLES/BASIC/EditexPlus/";
    for (const char* f : {"Ciudades.dbf", "Ciudades.cdx"}) {
        fs::copy_file(dir + f, m_dir.file(f));
        fs::permissions(m_dir.file(f), fs::perms::owner_write, fs::perm_options::add);
    }
    WorkArea& a = open("Ciudades.dbf");
    ok(openIndex(a, "Ciudades.cdx"));
    ok(setOrder(a, "CITY"));
    OpenTag& t = AreaIndexes::of(a).tag(0);
    Cursor c;
    ok(t.tree().first(c));
    std::string beyond;
    while (c.valid()) {
        if (c.recno() > a.table().recordCount()) beyond.assign(c.key().begin(), c.key().end());
        ok(t.tree().next(c));
    }
    ASSERT_FALSE(beyond.empty());
    m_session.settings().exact = true;
    Status s = seek(a, Value::character(beyond));
    // Another record may share the key and come first; if not, the error.
    if (!s.ok()) {
        EXPECT_EQ(s.number(), err::kIndexMismatch);
    } else {
        EXPECT_TRUE(a.found());
        EXPECT_FALSE(a.eof());
    }
}

}  // namespace
}  // namespace engine::index
