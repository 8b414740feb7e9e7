// Tags that other software wrote in its own encoding (fixtures/, see key_fixtures.cpp): read,
// sought, checked and kept up to date in that encoding.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

namespace fs = std::filesystem;
using testing::IndexedTable;

// Works on throwaway copies of small table and index pairs whose keys are encoded differently from
// the engine's own. A test copies and opens a pair, verifies the tags as they came, seeks or walks
// them, then edits records and verifies again, so a key written in the wrong encoding shows up.
// The passes run once exclusive and once shared. Expected record numbers follow from the value
// arrays in key_fixtures.cpp, so the two must change together.
class ForeignKeys : public IndexedTable {
protected:
    WorkArea& fixture(const std::string& name, bool exclusive) {
        // Table and index are copied together, since the tags have to match the records.
        // Overwriting is needed because the second pass copies the same names into the same
        // directory.
        for (const char* ext : {".dbf", ".cdx"}) {
            fs::copy_file(fs::path(KES_SOURCE_DIR) / "tests/engine/fixtures" / (name + ext),
                          m_dir.file(name + ext), fs::copy_options::overwrite_existing);
        }
        return open(name + ".dbf", 1, exclusive ? 1 : 0);
    }
    static void checkAll(WorkArea& a, const std::string& when) {
        AreaIndexes& ix = AreaIndexes::of(a);
        // Without this, a table opened without its index would pass, as the loop would have
        // nothing to verify.
        ASSERT_GT(ix.tagCount(), 0) << when;
        for (int i = 0; i < ix.tagCount(); ++i) {
            Status s = verifyTag(a, i);
            EXPECT_TRUE(s.ok()) << when << ": " << s.error().message;
        }
    }
    // SEEK V in TAG: the record it lands on, 0 when not found.
    static std::uint32_t seekIn(WorkArea& a, const Value& v, const char* tag) {
        Status s = seek(a, v, tag);
        EXPECT_TRUE(s.ok()) << tag << ": " << s.error().message;
        // Record numbers start at 1, so 0 cannot be mistaken for a hit.
        return a.found() ? a.recno() : 0;
    }
    // Changes of every kind, each checked against every tag.
    void change(WorkArea& a, int field, const Value& v, const std::string& what) {
        ok(a.go(2));
        ok(a.table().setValue(field, v));
        checkAll(a, what + ": replace");
        ok(a.table().appendBlank());
        ok(a.table().setValue(field, v));
        checkAll(a, what + ": append");
        ok(a.go(1));
        ok(a.table().deleteRecord());
        checkAll(a, what + ": delete");
        ok(a.table().pack());
        checkAll(a, what + ": pack");
    }
};

TEST_F(ForeignKeys, IntegerAndCurrencyKeysAsDoubles) {
    for (bool exclusive : {true, false}) {
        WorkArea& a = fixture("intdbl", exclusive);
        checkAll(a, "as written");
        EXPECT_EQ(seekIn(a, Value::int32(40), "ID"), 3u);
        EXPECT_EQ(seekIn(a, Value::int32(-3), "ID"), 2u);
        // Currency is given in ten-thousandths: 123456 is 12.3456, the amount in record 1, and -1
        // is -0.0001, in record 6.
        EXPECT_EQ(seekIn(a, Value::currency(123456), "AMT"), 1u);
        EXPECT_EQ(seekIn(a, Value::currency(-1), "AMT"), 6u);
        ok(setOrder(a, "ID"));
        // The IDs in record order are 5, -3, 40, 0, 12, 7, so ascending order starts with record 2
        // (-3) and ends with record 3 (40).
        EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 4, 1, 6, 5, 3}));
        ok(a.go(5));
        ok(a.table().setValue(0, Value::int32(-100)));
        ok(a.table().setValue(1, Value::currency(-5000000)));
        checkAll(a, "replace");
        // -100 is now the smallest ID, which puts record 5 ahead of record 2.
        EXPECT_EQ(walk(a).front(), 5u);
        // Pack needs exclusive use, so this part is left out of the shared pass.
        if (exclusive) {
            ok(a.table().appendBlank());
            ok(a.table().setValue(0, Value::int32(1000)));
            ok(a.table().pack());
            checkAll(a, "pack");
        }
        // Closes the files before the next pass copies over them.
        ok(m_session.closeAll());
    }
}

TEST_F(ForeignKeys, DatetimeKeysOfAnotherFormulaAndWithMilliseconds) {
    for (bool exclusive : {true, false}) {
        WorkArea& a = fixture("stamps", exclusive);
        checkAll(a, "as written");
        // Milliseconds up to the start of the first day. The product is about 2.1e14, so it has to
        // be computed in 64 bits.
        const std::int64_t day = std::int64_t{2451974} * 86400000;
        // 00:00:04 on the first day: the naive sum is one unit above the engine's formula.
        EXPECT_EQ(seekIn(a, Value::dateTime(day + 4000), "NAIVE"), 1u);
        EXPECT_EQ(seekIn(a, Value::dateTime(day + 4000), "MILLI"), 1u);
        // Record 2 holds 13:45:30.250 on the second day. A seek for the whole second 30 finds it,
        // and one for second 31 does not.
        const std::int64_t second = day + 86400000 + (13 * 3600 + 45 * 60 + 30) * 1000;
        EXPECT_EQ(seekIn(a, Value::dateTime(second), "MILLI"), 2u);
        EXPECT_EQ(seekIn(a, Value::dateTime(second + 1000), "MILLI"), 0u);
        // Record 4 was written with 86399499 ms, which rounds to second 86399, the last of its
        // day.
        EXPECT_EQ(seekIn(a, Value::dateTime(day + 3 * 86400000 + 86399000), "NAIVE"), 4u);
        for (std::uint32_t r = 1; r <= 6; ++r) {
            ok(a.go(r));
            ok(a.table().setValue(1, Value::character("touched")));
            // The new times lie ten days on, so the keys first written for the six records must
            // give way to new ones in both tags.
            ok(a.table().setValue(0, Value::dateTime(day + 10 * 86400000 + r * 1000)));
        }
        checkAll(a, "every record replaced");
        ok(m_session.closeAll());
    }
}

TEST_F(ForeignKeys, NullsUnderATagWithoutNullKeys) {
    for (bool exclusive : {true, false}) {
        WorkArea& a = fixture("nonull", exclusive);
        checkAll(a, "as written");
        ok(setOrder(a, "NAME"));
        // The nulls in records 2 and 4 are keyed as blanks and sort first, in record order; then
        // come ANNA, BO and CARL.
        EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 4, 3, 5, 1}));
        // Every field of a record with a null key can be edited.
        ok(a.go(2));
        ok(a.table().setValue(1, Value::int32(9)));
        ok(a.table().setValue(0, Value::character("ZED")));
        ok(a.go(3));
        ok(a.table().setValue(0, Value::nullOf(ValueType::Character)));
        checkAll(a, "nulls and values replaced");
        // Record 3 is now null and joins record 4 at the front, while record 2, now ZED, moves to
        // the end.
        EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{3, 4, 5, 1, 2}));
        ok(m_session.closeAll());
    }
}

}  // namespace
}  // namespace engine::index
