// A relation positions its child when the child is first read. Every way of reading the child
// must see what it would have shown had it been positioned at the parent's move: each case runs
// the same moves and reads in two sessions over the same files, one whose children wait (the
// default) and one whose children have a move hook that sees every move (so they are positioned
// at once), and compares what was read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bind/compiled_expr.h"
#include "engine/index/indexed_table_fixture.h"
#include "engine/index/relation.h"

namespace engine::index {
namespace {

using testing::IndexedTable;

// ORD -> CUST by CUST (integer key), CUST -> REG by TRIM(REGION) (partial keys with EXACT off).
struct Side {
    std::unique_ptr<Session> session;
    WorkArea* ord = nullptr;
    WorkArea* cust = nullptr;
    WorkArea* reg = nullptr;
    std::string custPath;
};

std::string describe(const Status& s) { return s.ok() ? "ok" : "err" + std::to_string(s.number()); }

std::string pointer(WorkArea& a) {
    return std::to_string(a.recno()) + (a.eof() ? " eof" : "") + (a.bof() ? " bof" : "") +
           (a.found() ? " found" : "");
}

std::string eval(Side& side, const std::string& text) {
    auto e = bind::compileFor(*side.session, side.ord->number(), text);
    if (!e.ok()) return "compile err" + std::to_string(e.error().number);
    Value v;
    Status s = e->evalInto(v);
    if (!s.ok()) return describe(s);
    if (v.null) return ".NULL.";
    if (v.type == ValueType::Character) return v.text;
    if (v.type == ValueType::Logical) return v.asBool() ? ".T." : ".F.";
    return std::to_string(v.asDouble());
}

std::string field(WorkArea& a, const char* name) {
    auto v = a.table().value(name);
    return v.ok() ? v->text : describe(v.status());
}

class DeferredRelation : public IndexedTable {
protected:
    void SetUp() override {
        IndexedTable::SetUp();
        makeTable("ord.dbf", "CUST I, AMOUNT N(8,2)",
                  {{Value::int32(2), Value::num(5, 2)},
                   {Value::int32(1), Value::num(7, 2)},
                   {Value::int32(9), Value::num(1, 2)},
                   {Value::int32(3), Value::num(3, 2)},
                   {Value::int32(1), Value::num(4, 2)}});
        makeTable("cust.dbf", "ID I, NAME C(8), REGION C(2)",
                  {{Value::int32(3), Value::character("GAMMA"), Value::character("X")},
                   {Value::int32(1), Value::character("ALPHA"), Value::character("N")},
                   {Value::int32(2), Value::character("BETA"), Value::character("S")}});
        makeTable("reg.dbf", "CODE C(2), TITLE C(10)",
                  {{Value::character("SO"), Value::character("SOUTH")},
                   {Value::character("NO"), Value::character("NORTH")}});
        ok(indexOn(open("cust.dbf", 1), tag("ID", "ID")));
        ok(indexOn(open("reg.dbf", 2), tag("CODE", "CODE")));
        ok(indexOn(open("ord.dbf", 3), tag("CUST", "CUST")));
        ok(m_session.closeAll());
    }

    Side side(bool eager) {
        Side s;
        s.session = std::make_unique<Session>(Session::Kind::Private);
        s.session->settings().talk = false;
        auto use = [&](const char* file, int area) {
            UseOptions o;
            o.area = area;
            o.exclusive = 0;
            auto a = s.session->use(m_dir.file(file), o);
            EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.error().message);
            return a.ok() ? *a : nullptr;
        };
        s.custPath = m_dir.file("cust.dbf");
        s.ord = use("ord.dbf", 1);
        s.cust = use("cust.dbf", 2);
        s.reg = use("reg.dbf", 3);
        EXPECT_TRUE(s.ord && s.cust && s.reg);
        ok(setOrder(*s.cust, "ID"));
        ok(setOrder(*s.reg, "CODE"));
        ok(setRelation(*s.ord, "CUST", *s.cust, false));
        ok(setRelation(*s.cust, "TRIM(REGION)", *s.reg, false));
        if (eager) {
            auto none = [](WorkArea&) { return Status{}; };
            s.cust->addMoveHook(none);
            s.reg->addMoveHook(none);
        }
        return s;
    }
};

using Step = std::function<std::string(Side&)>;

// The parent's moves each read follows: onto a match, onto the one after, onto a company that
// does not exist, by number, by seek, back, to the bottom and past the end.
const std::vector<Step>& parentMoves() {
    static const std::vector<Step> moves = {
        [](Side& s) { return describe(s.ord->goTop()); },
        [](Side& s) { return describe(s.ord->skip(1)); },
        [](Side& s) { return describe(s.ord->skip(1)); },
        [](Side& s) { return describe(s.ord->go(4)); },
        [](Side& s) { return describe(seek(*s.ord, Value::int32(2), "CUST")); },
        [](Side& s) { return describe(s.ord->skip(-1)); },
        [](Side& s) { return describe(s.ord->goBottom()); },
        [](Side& s) { return describe(s.ord->skip(1)); },
    };
    return moves;
}

struct ReadCase {
    const char* name;
    Step read;
};

TEST_F(DeferredRelation, EveryWayOfReadingAChildSeesTheMoveOfItsParent) {
    const ReadCase cases[] = {
        {"a field in a formula", [](Side& s) { return eval(s, "CUST.NAME"); }},
        {"EOF FOUND RECNO in a formula",
         [](Side& s) {
             return eval(s,
                         "STR(RECNO('CUST')) + IIF(EOF('CUST'), 'E', '-') + "
                         "IIF(FOUND('CUST'), 'F', '-')");
         }},
        {"the area's pointer", [](Side& s) { return pointer(*s.cust); }},
        {"the table's record", [](Side& s) { return field(*s.cust, "NAME"); }},
        {"a move of its own",
         [](Side& s) { return describe(s.cust->skip(1)) + " " + pointer(*s.cust); }},
        {"a seek of its own",
         [](Side& s) {
             return describe(seek(*s.cust, Value::int32(1), "ID")) + " " + pointer(*s.cust);
         }},
        {"a record lock",
         [](Side& s) {
             auto got = s.cust->table().lockRecord(s.cust->table().recno());
             std::string out = got.ok() ? std::to_string(s.cust->table().recno()) : "err";
             (void)s.cust->table().unlockRecord(s.cust->table().recno());
             return out;
         }},
        {"the child of the child, read first",
         [](Side& s) { return field(*s.reg, "TITLE") + " " + pointer(*s.reg); }},
        {"the child of the child in a formula, then the child",
         [](Side& s) { return eval(s, "REG.TITLE") + " " + pointer(*s.cust); }},
        {"EXACT switched on before the read",
         [](Side& s) {
             s.session->settings().exact = true;
             std::string out = pointer(*s.reg);
             s.session->settings().exact = false;
             return out;
         }},
        {"the order cleared before the read",
         [](Side& s) {
             Status st = setOrder(*s.cust, "");
             std::string out = describe(st) + " " + pointer(*s.cust);
             (void)setOrder(*s.cust, "ID");
             return out;
         }},
        {"a filter set before the read",
         [](Side& s) {
             Status st = bind::setFilter(*s.cust, "ID = 1");
             std::string out = describe(st) + " " + field(*s.cust, "NAME");
             s.cust->clearFilter();
             return out;
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Side lazy = side(false);
        Side eager = side(true);
        for (std::size_t i = 0; i < parentMoves().size(); ++i) {
            SCOPED_TRACE("move " + std::to_string(i));
            ASSERT_EQ(parentMoves()[i](lazy), parentMoves()[i](eager));
            // A move that leaves the child alone meanwhile must not change what it shows.
            EXPECT_EQ(c.read(lazy), c.read(eager));
        }
    }
}

// What happens to the relations between the parent's move and the read.
TEST_F(DeferredRelation, AChildStillWaitingWhenItsRelationGoesIsPositionedFirst) {
    const ReadCase cases[] = {
        {"relations cleared",
         [](Side& s) {
             clearRelations(*s.ord);
             return pointer(*s.cust) + " " + pointer(*s.reg);
         }},
        {"relations replaced",
         [](Side& s) {
             Status st = setRelation(*s.ord, "CUST + 1", *s.cust, false);
             return describe(st) + " " + pointer(*s.cust) + " " + pointer(*s.reg);
         }},
        {"the parent closed",
         [](Side& s) {
             Status st = s.ord->close();
             return describe(st) + " " + pointer(*s.cust) + " " + field(*s.reg, "TITLE");
         }},
        {"the child closed and opened again",
         [](Side& s) {
             (void)s.cust->close();
             UseOptions o;
             o.area = s.cust->number();
             o.exclusive = 0;
             auto a = s.session->use(s.custPath, o);
             return std::string(a.ok() ? "reopened " : "failed ") + pointer(*s.reg);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n : {1, 3, 4}) {
            SCOPED_TRACE("record " + std::to_string(n));
            Side l = side(false);
            Side e = side(true);
            ok(l.ord->go(static_cast<std::uint32_t>(n)));
            ok(e.ord->go(static_cast<std::uint32_t>(n)));
            EXPECT_EQ(c.read(l), c.read(e));
        }
    }
}

// A parent whose children nobody reads positions none of them: the child's record stays where
// it was, and the first read afterwards brings it to the parent's last record.
TEST_F(DeferredRelation, ChildrenNobodyReadsAreNotPositioned) {
    Side s = side(false);
    ok(s.ord->goTop());
    EXPECT_EQ(s.cust->recno(), 3u);  // customer 2 is record 3
    const std::uint32_t before = s.cust->tablePtr()->recno();
    for (int i = 0; i < 3; ++i) ok(s.ord->skip(1));
    EXPECT_EQ(s.cust->tablePtr()->recno(), before);
    EXPECT_EQ(pointer(*s.cust), "1 found");                   // record 4 of ORD is customer 3
    EXPECT_EQ(field(*s.reg, "TITLE"), std::string(10, ' '));  // region X does not exist
    EXPECT_TRUE(s.reg->eof());
}

// A positioning that fails when the child is read reports its error there: to the formula that
// read it, or, when an accessor that cannot answer it (EOF()) carried it out, to the area's
// next operation. The parent's move itself succeeded: the child had not been read yet.
TEST_F(DeferredRelation, AFailedPositioningIsAnsweredWhereTheChildIsRead) {
    // Customer 3's key is a number, which REG's character tag cannot be sought with (error 9).
    const char* const relation = "IIF(ID = 3, ID, TRIM(REGION))";
    {
        Side s = side(false);
        ok(setRelation(*s.cust, relation, *s.reg, false));
        ok(s.ord->go(4));
        EXPECT_EQ(eval(s, "REG.TITLE"), "err" + std::to_string(err::kDataTypeMismatch));
    }
    {
        Side s = side(false);
        ok(setRelation(*s.cust, relation, *s.reg, false));
        ok(s.ord->go(4));
        (void)s.reg->eof();
        EXPECT_EQ(s.reg->skip(0).number(), err::kDataTypeMismatch);
        ok(s.reg->skip(0));  // answered once
    }
    {
        Side s = side(true);
        ok(setRelation(*s.cust, relation, *s.reg, false));
        EXPECT_EQ(s.ord->go(4).number(), err::kDataTypeMismatch);
    }
}

}  // namespace
}  // namespace engine::index
