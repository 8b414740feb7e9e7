// SET RELATION: children positioned after every move of their parent, chains, removal.
#include "engine/index/relation.h"

#include <gtest/gtest.h>

#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

using testing::IndexedTable;
using testing::kPeopleFields;
using testing::people;
namespace fs = std::filesystem;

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
    WorkArea& ord = open("ord.dbf", 1);
    WorkArea& cust = open("cust.dbf", 2);
    WorkArea& reg = open("reg.dbf", 3);
    ok(indexOn(cust, tag("ID", "ID")));
    ok(indexOn(reg, tag("CODE", "CODE")));
    ok(setRelation(ord, "CUST", cust, false));
    ok(setRelation(cust, "REGION", reg, false));
    ok(ord.goTop());
    EXPECT_EQ(cust.recno(), 2u);
    EXPECT_EQ(reg.recno(), 1u);  // chained: BETA is in region S
    ok(ord.skip(1));
    EXPECT_EQ(cust.recno(), 1u);
    EXPECT_EQ(reg.recno(), 2u);
    ok(ord.skip(1));  // customer 9 does not exist
    EXPECT_TRUE(cust.eof());
    EXPECT_TRUE(reg.eof());
    auto name = cust.table().value("NAME");
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(name->text, std::string(8, ' '));
    ok(ord.go(4));
    EXPECT_EQ(cust.recno(), 1u);
    // A numeric relation into a child in record order goes to that record number.
    ok(setOrder(cust, ""));
    ok(setRelation(ord, "CUST", cust, false));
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
    ok(cust.go(3));
    ok(ord.go(2));
    EXPECT_EQ(cust.recno(), 3u);
}

}  // namespace
}  // namespace engine::index
