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

// A relation whose expression is one field of the parent reads it straight from the record:
// its children land where those of the same relation through a longer expression do, for text
// (null included), numbers, dates and numbers into a child in record order.
TEST_F(IndexedTable, AFieldRelationPositionsChildrenAsItsExpressionWould) {
    const Value none = Value::nullOf(ValueType::Character);
    makeTable("p.dbf", "C C(4) NULL, N N(5,1), D D",
              {{Value::character("AB"), Value::num(1.5, 1), Value::date(2451545)},
               {none, Value::num(2, 1), Value::date(2451546)},
               {Value::character("ZZ"), Value::num(3, 1), Value::date(2451000)},
               {Value::character("CD"), Value::num(0, 1), Value::date(0)},
               {Value::character("EF"), Value::num(9, 1), Value::date(2451545)}});
    const std::vector<std::vector<Value>> childRows = {
        {Value::character("CD"), Value::num(3, 1), Value::date(2451545)},
        {none, Value::num(1.5, 1), Value::date(0)},
        {Value::character("AB"), Value::num(2, 1), Value::date(2451546)},
        {Value::character("EF"), Value::num(1.5, 1), Value::date(2451545)}};
    struct Kind {
        const char* tag;  // the child's order; "" for record order
        const char* field;
        const char* longer;  // the same value through more than the field
    };
    const Kind kinds[] = {
        {"C", "C", "C + ''"}, {"N", "N", "N + 0"}, {"D", "D", "D + 0"}, {"", "N", "N + 0"}};
    int area = 1;
    WorkArea& parent = open("p.dbf", area++);
    struct Pair {
        WorkArea* direct;
        WorkArea* evaluated;
    };
    std::vector<Pair> pairs;
    for (const Kind& k : kinds) {
        const std::string name = std::string("c") + std::to_string(area);
        makeTable(name + "a.dbf", "C C(4) NULL, N N(5,1), D D", childRows);
        makeTable(name + "b.dbf", "C C(4) NULL, N N(5,1), D D", childRows);
        WorkArea& a = open(name + "a.dbf", area++);
        WorkArea& b = open(name + "b.dbf", area++);
        if (*k.tag) {
            ok(indexOn(a, tag(k.tag, k.tag)));
            ok(indexOn(b, tag(k.tag, k.tag)));
        }
        ok(setRelation(parent, k.field, a, true));
        ok(setRelation(parent, k.longer, b, true));
        pairs.push_back({&a, &b});
    }
    for (bool deleted : {false, true}) {
        m_session.settings().deleted = deleted;
        ok(parent.goTop());
        for (std::uint32_t r = 1; !parent.eof(); ++r) {
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                SCOPED_TRACE("record " + std::to_string(r) + ", relation on " + kinds[i].field +
                             " into " + (*kinds[i].tag ? kinds[i].tag : "record order"));
                EXPECT_EQ(pairs[i].direct->recno(), pairs[i].evaluated->recno());
                EXPECT_EQ(pairs[i].direct->eof(), pairs[i].evaluated->eof());
                EXPECT_EQ(pairs[i].direct->found(), pairs[i].evaluated->found());
            }
            ok(parent.skip(1));
        }
    }
}

}  // namespace
}  // namespace engine::index
