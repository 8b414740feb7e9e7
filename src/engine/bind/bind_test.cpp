/*
 * Checks compiled expressions against real table files opened in a session. The fixture writes its
 * tables into a directory of its own, closes them, and lets each test open them in numbered work
 * areas. A test then moves the record pointer, evaluates, and compares either the describe() text
 * or the Value itself. Several tests keep one compiled expression while the record, the settings
 * or even the table in the area change, since evaluation must follow the session's present state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/bind/compiled_expr.h"
#include "engine/expr/registry.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::bind {
namespace {

namespace fs = std::filesystem;

// What SwapTable() opens in area 1 in place of the table there.
Session* g_swapSession = nullptr;
std::string g_swapPath;

// Called from inside a formula and given only arguments and an output, so it gets the session and
// path from the two globals, which must be set before evaluation. A failed step is returned as its
// Status. The new table is left on record 1.
Status swapTable(std::span<Value>, Value& out) {
    KES_RETURN_IF_ERROR(g_swapSession->closeArea(1));
    UseOptions o;
    o.area = 1;
    auto area = g_swapSession->use(g_swapPath, o);
    if (!area) return area.status();
    KES_RETURN_IF_ERROR((*area)->go(1));
    // Zero leaves a sum unchanged, so SwapTable() + id shows the plain ID read after the swap.
    out = Value::num(0);
    return {};
}

class BindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name in the path keeps the tests apart; the removal below clears whatever an
        // aborted run left behind.
        m_dir = fs::temp_directory_path() /
                ("kbind_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Record 1 has content in each field, while record 2 holds the null, the empty date and
        // the zero amounts. SEEN in record 1 is one millisecond short of 08:30:00. As describe()
        // drops fractions, the expected 08:30:00 appears only if the time is rounded to the second
        // before it gets there.
        makeTable("cust.dbf",
                  "ID I, NAME C(10), SALES N(10,2), SALES5 N(10,2) NULL, BORN D, "
                  "VIP L, PAID Y, SEEN T",
                  {{Value::int32(1), Value::character("Smith"), Value::num(200, 2),
                    Value::num(100, 2), Value::date(2451545), Value::logical(true),
                    Value::currency(123400), Value::dateTime(2451545LL * kMsPerDay + 30'599'999)},
                   {Value::int32(2), Value::character("Jones"), Value::num(121, 2),
                    Value::nullOf(ValueType::Number), Value::date(0), Value::logical(false),
                    Value::currency(0), Value::dateTime(0)}});
        makeTable("ord.dbf", "CUST I, AMOUNT N(8,2)",
                  {{Value::int32(1), Value::num(5.5, 2)}, {Value::int32(2), Value::num(7, 2)}});
    }
    void TearDown() override {
        // Tables are closed before their files are removed. Calling ok() uses up the [[nodiscard]]
        // Status, so a failed close is not reported here.
        m_session.closeAll().ok();
        fs::remove_all(m_dir);
    }

    // Writes a table with one record per row, values in field order; a row with fewer values
    // leaves its last fields as appendBlank() made them. The ASSERT macros need a void function
    // and return only from this helper, so the calling test runs on after a failure.
    void makeTable(const std::string& file, const std::string& fields,
                   const std::vector<std::vector<Value>>& rows) {
        auto specs = parseFieldList(fields);
        ASSERT_TRUE(specs.ok()) << specs.error().message;
        auto table = Table::create((m_dir / file).string(), *specs);
        ASSERT_TRUE(table.ok()) << table.error().message;
        for (const auto& row : rows) {
            ASSERT_TRUE((*table)->appendBlank().ok());
            for (size_t i = 0; i < row.size(); ++i) {
                Status s = (*table)->setValue(static_cast<int>(i), row[i]);
                ASSERT_TRUE(s.ok()) << s.error().message;
            }
        }
        ASSERT_TRUE((*table)->close().ok());
    }

    // Sets no alias, so the table is known by its file's name: cust.dbf answers to CUST. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    WorkArea& open(const std::string& file, int area) {
        UseOptions o;
        o.area = area;
        auto a = m_session.use((m_dir / file).string(), o);
        EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.error().message);
        return **a;
    }

    // Compiles anew on each call, with AREA as the home of bare names. Errors from compiling and
    // from evaluating give the same "error N" text, so an expected error does not say at which
    // step it arose.
    std::string eval(int area, const std::string& text) {
        auto e = compileFor(m_session, area, text);
        if (!e) return "error " + std::to_string(e.error().number);
        Value v;
        Status s = e->evalInto(v);
        if (!s.ok()) return "error " + std::to_string(s.error().number);
        return describe(v);
    }

    fs::path m_dir;
    Session m_session;
};

TEST_F(BindTest, FieldsOfEveryFixedTypeAndAliases) {
    WorkArea& cust = open("cust.dbf", 1);
    open("ord.dbf", 2);
    ASSERT_TRUE(m_session.select(1).ok());
    ASSERT_TRUE(cust.go(1).ok());
    // The two tables stand on different records, so an answer taken from the wrong area shows up:
    // RECNO() is 1 while RECNO('ord') is 2.
    ASSERT_TRUE(m_session.area(2).go(2).ok());
    struct Row {
        const char* text;
        const char* expected;
    };
    // Text fields keep their padding to the full width of 10, and the letters A and B name areas 1
    // and 2. STR(200 / 7, 6, 1) rounds 28.571 to 28.6 and pads it to six characters. A bare amount
    // fails although ORD is open, since other areas are not searched for bare names.
    const Row rows[] = {
        {"name", "C \"Smith     \""},
        {"NAME", "C \"Smith     \""},
        {"cust.name", "C \"Smith     \""},
        {"CUST->NAME", "C \"Smith     \""},
        {"id", "I 1"},
        {"sales", "N 200.00"},
        {"sales5", "N 100.00"},
        {"born", "D 2000-01-01"},
        {"vip", "L .T."},
        {"paid", "Y 12.3400"},
        {"seen", "T 2000-01-01 08:30:00"},
        {"ord.amount", "N 7.00"},
        {"b->amount", "N 7.00"},
        {"A.name", "C \"Smith     \""},
        {"ord.amount + sales", "N 207.00"},
        {"STR(cust.sales / ord.amount, 6, 1)", "C \"  28.6\""},
        {"RECNO()", "N 1"},
        {"RECNO('ord')", "N 2"},
        {"RECCOUNT(2)", "N 2"},
        {"ALIAS()", "C \"CUST\""},
        {"ALIAS(2)", "C \"ORD\""},
        {"EOF()", "L .F."},
        {"DELETED()", "L .F."},
        {"FIELD(2)", "C \"NAME\""},
        {"ORDER()", "C \"\""},
        {"amount", "error 12"},
        {"cust.nosuch", "error 12"},
        {"nosuch.name", "error 13"},
        {"nosuch->name", "error 13"},
        {"RECNO('nosuch')", "error 13"},
        {"name + 1", "error 107"},
    };
    for (const Row& row : rows) EXPECT_EQ(eval(1, row.text), row.expected) << row.text;
    auto missing = compileFor(m_session, 1, "cust.Nosuch + 1");
    ASSERT_FALSE(missing.ok());
    // The message shows the name in capitals, while the parameter keeps the spelling of the source
    // text.
    EXPECT_EQ(missing.error().message, "Variable 'NOSUCH' is not found.");
    EXPECT_EQ(missing.error().parameter, "Nosuch");
    // The position is that of the alias, where the whole reference starts, not the 5 at which the
    // field name begins.
    EXPECT_EQ(missing.error().position, 0);
    // Bare names look in the default area given at compile time.
    EXPECT_EQ(eval(2, "amount"), "N 7.00");
    // Area 1 is still the selected one, so a 2 here shows that the area given to compileFor()
    // decides for functions too.
    EXPECT_EQ(eval(2, "RECNO()"), "N 2");
}

// Puts texts into a numeric field that setValue() would not write, such as asterisks, an exponent
// or a number aligned to the left, and requires the field to read as VAL() reads the same 20
// characters.
TEST_F(BindTest, NumericFieldTextReadsAsVal) {
    // The record bytes of an N field as other programs write them.
    const char* texts[] = {"    12.50", "   -3.25",  "        0", "         ",          "  1234567",
                           "  .5     ", "*********", " 1.5E+03 ", "123456789012345678", "  -0.00"};
    for (const char* t : texts) {
        // Created afresh for each text, so the file holds exactly one record and the offset taken
        // from its end stays right.
        makeTable("n.dbf", "V N(20,4)", {});
        {
            auto table = Table::open((m_dir / "n.dbf").string());
            ASSERT_TRUE(table.ok());
            ASSERT_TRUE((*table)->appendBlank().ok());
            ASSERT_TRUE((*table)->close().ok());
        }
        // Patch the field's bytes directly (header 32 + 32 per field + 1 terminator, then the
        // deletion mark).
        const auto size = fs::file_size(m_dir / "n.dbf");
        std::FILE* f = std::fopen((m_dir / "n.dbf").string().c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::string field(t);
        // Padding to the full width overwrites all of the field, so nothing of the blank record is
        // left behind the text.
        field.resize(20, ' ');
        // Counted from the end: the file closes with the 20 bytes of the field and one end mark,
        // so no header length is needed.
        std::fseek(f, static_cast<long>(size) - 1 - 20, SEEK_SET);
        std::fwrite(field.data(), 1, 20, f);
        std::fclose(f);
        WorkArea& a = open("n.dbf", 3);
        ASSERT_TRUE(a.go(1).ok());
        Value viaField, viaVal;
        auto e = compileFor(m_session, 3, "v");
        ASSERT_TRUE(e.ok());
        ASSERT_TRUE(e->evalInto(viaField).ok());
        expr::NullResolver none;
        auto v = expr::evaluate("VAL('" + field + "')", none);
        ASSERT_TRUE(v.ok());
        // Exact equality is meant. The 18-digit text is beyond what a double holds exactly, so
        // both readers must round it alike.
        EXPECT_EQ(viaField.number, v->number) << "'" << t << "'";
        // The area must be free and the file closed before the next round creates n.dbf again.
        ASSERT_TRUE(m_session.closeArea(3).ok());
    }
}

TEST_F(BindTest, NullFieldsBlankFieldsAndEof) {
    WorkArea& cust = open("cust.dbf", 1);
    ASSERT_TRUE(cust.go(2).ok());
    EXPECT_EQ(eval(1, "sales5"), "null");
    EXPECT_EQ(eval(1, "ISNULL(sales5)"), "L .T.");
    // Null spreads through arithmetic: 121 minus null is null, not 121.
    EXPECT_EQ(eval(1, "sales - sales5"), "null");
    EXPECT_EQ(eval(1, "EMPTY(born)"), "L .T.");
    EXPECT_EQ(eval(1, "seen"), "T {}");
    // Record 2 is the last, so one step on reaches the end of file, where RECNO() is the record
    // count plus one and the fields read as blank.
    ASSERT_TRUE(cust.skip(1).ok());
    EXPECT_EQ(eval(1, "EOF()"), "L .T.");
    EXPECT_EQ(eval(1, "RECNO()"), "N 3");
    EXPECT_EQ(eval(1, "EMPTY(name)"), "L .T.");
}

// One compiled comparison is kept while the exact setting and the record change, so neither may be
// fixed at compile time.
TEST_F(BindTest, ExactFollowsTheSessionAndOneCompileServesEveryRecord) {
    WorkArea& cust = open("cust.dbf", 1);
    auto e = compileFor(m_session, 1, "name = 'Sm'");
    ASSERT_TRUE(e.ok());
    ASSERT_TRUE(cust.go(1).ok());
    // With exact off the comparison ends with the shorter right side, so "Smith" equals 'Sm'; with
    // exact on, the next check must fail.
    EXPECT_TRUE(*e->evalBool());
    m_session.settings().exact = true;
    EXPECT_FALSE(*e->evalBool());
    // Switched back so that the false on record 2 comes from the name Jones and not from the
    // setting.
    m_session.settings().exact = false;
    ASSERT_TRUE(cust.go(2).ok());
    EXPECT_FALSE(*e->evalBool());

    auto key = compileFor(m_session, 1, "UPPER(name) + STR(sales, 10, 2)");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->type(), ValueType::Character);
    // The width is known without evaluating: 10 for the name plus 10 for STR(). Both results below
    // fill it exactly, padding included.
    EXPECT_EQ(key->width(), 20);
    Value v;
    ASSERT_TRUE(cust.go(1).ok());
    ASSERT_TRUE(key->evalInto(v).ok());
    EXPECT_EQ(v.text, "SMITH         200.00");
    ASSERT_TRUE(cust.go(2).ok());
    ASSERT_TRUE(key->evalInto(v).ok());
    EXPECT_EQ(v.text, "JONES         121.00");
}

// Compiles an aliased name, a bare name and a calculation while CUST is open, then changes what
// area 1 holds. A compiled expression must look its fields up again, fail with an error number
// when they are gone, and recover without a new compile.
TEST_F(BindTest, AnotherTableInTheAreaIsFollowedByName) {
    open("cust.dbf", 1);
    auto e = compileFor(m_session, 1, "cust.id");
    ASSERT_TRUE(e.ok());
    auto bare = compileFor(m_session, 1, "id");
    ASSERT_TRUE(bare.ok());
    auto number = compileFor(m_session, 1, "sales * 2 - IIF(sales5 > 0, sales5, 1)");
    ASSERT_TRUE(number.ok());
    // With the area empty, both the aliased name and the calculation must give error 12.
    ASSERT_TRUE(m_session.closeArea(1).ok());
    Value v;
    Status s = e->evalInto(v);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().number, 12);
    s = number->evalInto(v);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().number, 12);
    // ord.dbf has no ID: reading it must fail cleanly, not read another field's bytes.
    open("ord.dbf", 1);
    s = bare->evalInto(v);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().number, 12);
    ASSERT_TRUE(m_session.closeArea(1).ok());
    open("cust.dbf", 1);
    ASSERT_TRUE(m_session.area(1).go(2).ok());
    // The same object that has just failed on ORD works again now that a table with an ID is back.
    ASSERT_TRUE(bare->evalInto(v).ok());
    EXPECT_EQ(describe(v), "I 2");
    ASSERT_TRUE(number->evalInto(v).ok());
    EXPECT_EQ(describe(v), "N 241.00");  // SALES5 is null in record 2: IIF takes the other
    ASSERT_TRUE(m_session.area(1).go(1).ok());
    ASSERT_TRUE(number->evalInto(v).ok());
    // SALES5 is 100 in record 1, so the result is 200 * 2 - 100 = 300. Record 2 gave 121 * 2 - 1 =
    // 241.
    EXPECT_EQ(describe(v), "N 300.00");
    // The same names in a table where SALES is text: the type mismatch the evaluator reports.
    makeTable("text.dbf", "SALES C(6), SALES5 N(6,2)",
              {{Value::character("abc"), Value::num(1, 2)}});
    ASSERT_TRUE(m_session.closeArea(1).ok());
    open("text.dbf", 1);
    ASSERT_TRUE(m_session.area(1).go(1).ok());
    // The expression was compiled with a numeric SALES, so the mismatch can only come to light
    // during evaluation.
    s = number->evalInto(v);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().number, 107);
}

// A function called by the formula closes the table whose fields it reads and opens another one
// (the fields elsewhere in its records): the fields read after the call come from the new table.
TEST_F(BindTest, AFunctionThatReplacesTheTableMidFormulaIsFollowed) {
    // ID comes first in CUST but follows 13 bytes of text here, and NAME is 6 wide instead of 10.
    // An offset or width remembered from CUST would therefore give visibly wrong output.
    makeTable("moved.dbf", "PAD C(7), NAME C(6), ID I",
              {{Value::character("x"), Value::character("Moved"), Value::int32(42)}});
    WorkArea& cust = open("cust.dbf", 1);
    ASSERT_TRUE(cust.go(1).ok());
    g_swapSession = &m_session;
    g_swapPath = (m_dir / "moved.dbf").string();
    expr::FunctionRegistry functions;
    functions.add("SwapTable", swapTable, 0, 0);
    BindOptions options;
    // The options hold a pointer, not a copy. The registry is declared before the compiled
    // expression and so outlives it.
    options.functions = &functions;
    auto e = compileFor(m_session, 1, "STR(id, 3) + STR(SwapTable() + id, 3) + name", options);
    ASSERT_TRUE(e.ok()) << e.error().message;
    Value v;
    ASSERT_TRUE(e->evalInto(v).ok());
    // The first STR() still reads ID 1 from CUST. The call then swaps the table, 0 + 42 comes from
    // the new record, and the name has its new width of 6.
    EXPECT_EQ(v.text, "  1 42Moved ");
    ASSERT_TRUE(e->evalInto(v).ok());
    // On the second run the moved table is in the area from the start, so the first ID is 42 as
    // well.
    EXPECT_EQ(v.text, " 42 42Moved ");
    // The same for a table without the field: error 12, not another field's bytes.
    makeTable("other.dbf", "NAME C(6)", {{Value::character("Other")}});
    // Only the path changes, so the same compiled formula now swaps in a table without an ID
    // halfway through. The ID before the call is still found; the one after it is not.
    g_swapPath = (m_dir / "other.dbf").string();
    Status s = e->evalInto(v);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().number, 12);
    // The session belongs to this test's fixture and ends with it, so the global must not go on
    // pointing at it.
    g_swapSession = nullptr;
}

// Fields read straight from the record give what the table's own decoding gives, nulls and
// blank records and the phantom record included, for every type.
TEST_F(BindTest, FieldsReadStraightFromTheRecordMatchTheTable) {
    // Record 1 has ordinary values; record 2 is null wherever the field allows it, while F1 and
    // T1, declared without NULL, get zeros. The block below appends a third, blank record.
    makeTable(
        "all.dbf",
        "C1 C(5) NULL, N1 N(9,3) NULL, F1 F(8,1), B1 B(2) NULL, I1 I NULL, Y1 Y NULL, "
        "D1 D NULL, L1 L NULL, T1 T",
        {{Value::character("abc"), Value::num(-12.345, 3), Value::num(7.5, 1), Value::num(2.25, 2),
          Value::int32(-7), Value::currency(123456), Value::date(2451545), Value::logical(true),
          Value::dateTime(2451545LL * kMsPerDay)},
         {Value::nullOf(ValueType::Character), Value::nullOf(ValueType::Number), Value::num(0, 1),
          Value::nullOf(ValueType::Number), Value::nullOf(ValueType::Integer),
          Value::nullOf(ValueType::Currency), Value::nullOf(ValueType::Date),
          Value::nullOf(ValueType::Logical), Value::dateTime(0)}});
    {
        auto t = Table::open((m_dir / "all.dbf").string());
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->appendBlank().ok());
        ASSERT_TRUE((*t)->close().ok());
    }
    WorkArea& all = open("all.dbf", 4);
    const Table& table = all.table();
    for (int i = 0; i < table.fieldCount(); ++i) {
        const std::string& name = table.fields()[static_cast<size_t>(i)].name;
        // Compiled once per field and then used for all four positions, so the reading code has to
        // handle null, blank and phantom records without a new compile.
        auto compiled = compileFor(m_session, 4, name);
        ASSERT_TRUE(compiled.ok()) << name;
        for (std::uint32_t row = 1; row <= 4; ++row) {
            // Row 4 does not exist as a record: the limit of 3 stops at the last one, and the skip
            // below moves past it.
            ASSERT_TRUE(all.go(std::min<std::uint32_t>(row, 3)).ok());
            if (row == 4) {
                ASSERT_TRUE(all.skip(1).ok());  // the phantom record
            }
            // The table's own decoding is the reference that the compiled read is measured
            // against.
            auto stored = table.value(i);
            ASSERT_TRUE(stored.ok()) << name;
            Value v;
            ASSERT_TRUE(compiled->evalInto(v).ok()) << name;
            EXPECT_TRUE(v.sameAs(*stored)) << name << " row " << row << ": " << describe(v)
                                           << " against " << describe(*stored);
            // Decimals need a check of their own, because sameAs() ignores them.
            if (stored->type == ValueType::Number && !stored->null) {
                EXPECT_EQ(v.decimals, stored->decimals) << name;
            }
        }
    }
}

TEST_F(BindTest, PredicatesForFilterAndLocate) {
    WorkArea& cust = open("cust.dbf", 1);
    auto pred = compilePredicate(m_session, 1, "sales5 > 50");  // null on record 2: false
    ASSERT_TRUE(pred.ok());
    auto n = cust.count(*pred);
    ASSERT_TRUE(n.ok());
    // Record 1 passes with 100 > 50. The null in record 2 must count as false, neither as a match
    // nor as an error.
    EXPECT_EQ(*n, 1u);
    ASSERT_TRUE(setFilter(cust, "id = 2").ok());
    // The filter rejects record 1, so the top of the table is record 2.
    ASSERT_TRUE(cust.goTop().ok());
    EXPECT_EQ(cust.recno(), 2u);
    auto bad = compilePredicate(m_session, 1, "id = ");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().number, 10);
    // The text is five characters long, so 5 is its end, the place where the missing operand was
    // expected.
    EXPECT_EQ(bad.error().position, 5);
}

// A field's compiled type is the type of the values read from it, text fields without code-page
// translation included, and the type of its null.
TEST_F(BindTest, FieldTypesMatchTheValuesTheTableAnswers) {
    // NOCPTRANS leaves C, M and V fields as character type; only Q, W and G give binary. Record 2
    // is null in all the fields, which the loop relies on when it expects null exactly on row 2.
    makeTable("kinds.dbf",
              "C1 C(4) NOCPTRANS NULL, M1 M NULL, M2 M NOCPTRANS NULL, V1 V(6) NULL, "
              "V2 V(6) NOCPTRANS NULL, Q1 Q(6) NULL, W1 W NULL, G1 G NULL, I1 I NULL, "
              "B1 B(2) NULL, T1 T NULL",
              {{Value::character("ab"), Value::character("memo"), Value::character("raw"),
                Value::character("var"), Value::character("vb"), Value::binary("q"),
                Value::binary("blob"), Value::binary("ole"), Value::int32(3), Value::num(1.5, 2),
                Value::dateTime(2451545LL * kMsPerDay)},
               {Value::nullOf(ValueType::Character), Value::nullOf(ValueType::Character),
                Value::nullOf(ValueType::Character), Value::nullOf(ValueType::Character),
                Value::nullOf(ValueType::Character), Value::nullOf(ValueType::Binary),
                Value::nullOf(ValueType::Binary), Value::nullOf(ValueType::Binary),
                Value::nullOf(ValueType::Integer), Value::nullOf(ValueType::Number),
                Value::nullOf(ValueType::DateTime)}});
    WorkArea& kinds = open("kinds.dbf", 3);
    const Table& table = kinds.table();
    for (std::uint32_t row = 1; row <= 2; ++row) {
        ASSERT_TRUE(kinds.go(row).ok());
        for (int i = 0; i < table.fieldCount(); ++i) {
            const std::string& name = table.fields()[static_cast<size_t>(i)].name;
            auto stored = table.value(i);
            ASSERT_TRUE(stored.ok()) << name;
            EXPECT_EQ(stored->null, row == 2) << name;
            // Compiled again on each row, so the compiled type is also checked while the current
            // record holds a null.
            auto compiled = compileFor(m_session, 3, name);
            ASSERT_TRUE(compiled.ok()) << name;
            EXPECT_EQ(compiled->type(), stored->type) << name << " row " << row;
            Value v;
            ASSERT_TRUE(compiled->evalInto(v).ok()) << name;
            EXPECT_EQ(v.type, stored->type) << name << " row " << row;
        }
    }
    // The loop only compares the two sides with each other and would pass if both had the same
    // wrong type. These lines pin two types outright, on the null record the loop ended on.
    EXPECT_EQ(table.value("M2")->type, ValueType::Character);
    EXPECT_EQ(table.value("Q1")->type, ValueType::Binary);
}

}  // namespace
}  // namespace engine::bind
