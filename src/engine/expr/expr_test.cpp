#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/expr/expression.h"
#include "engine/expr/nesting.h"

namespace engine::expr {
namespace {

// Memory variables by upper-case name; "cust.x" names read the variable CUST_X.
class TestResolver final : public Resolver {
public:
    std::map<std::string, Value> vars;
    Settings s;

    static std::string upper(std::string_view t) {
        std::string r(t);
        for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return r;
    }

    Result<Binding> bind(const NameRef& name) override {
        std::string key;
        if (!name.alias.empty()) key = upper(name.alias) + "_";
        for (size_t i = 0; i < name.parts.size(); ++i) {
            if (i) key += "_";
            key += upper(name.parts[i]);
        }
        if (name.parts.size() > 1 && !vars.count(key)) {
            return Status::fail(err::kAliasNotFound, name.parts[0]);
        }
        auto it = vars.find(key);
        if (it == vars.end()) return Status::fail(err::kVariableNotFound, name.parts.back());
        m_handles.push_back(key);
        Binding b;
        b.handle = static_cast<std::uint32_t>(m_handles.size() - 1);
        b.assignable = true;
        return b;
    }
    Status read(std::uint32_t handle, std::span<Value>, Value& out) override {
        out = vars[m_handles[handle]];
        return {};
    }
    Status write(std::uint32_t handle, const Value& v) override {
        vars[m_handles[handle]] = v;
        return {};
    }
    const Settings& settings() override { return s; }

private:
    std::vector<std::string> m_handles;
};

std::string run(TestResolver& r, std::string_view text) {
    auto v = evaluate(text, r);
    if (!v) return "error " + std::to_string(v.error().number);
    return describe(*v);
}

struct Case {
    const char* text;
    const char* expected;
};

TEST(ExprEval, ValuesOperatorsAndFunctions) {
    const Case cases[] = {
        // literals
        {"1", "N 1"},
        {"1.50", "N 1.50"},
        {"'abc'", "C \"abc\""},
        {"[ab\"c]", "C \"ab\"c\""},
        {".T.", "L .T."},
        {".f.", "L .F."},
        {".NULL.", "null"},
        {"{^2001-03-05}", "D 2001-03-05"},
        {"{^1998-02-16 1:00p}", "T 1998-02-16 13:00:00"},
        {"{}", "D {}"},
        {"$12.34", "Y 12.3400"},
        // precedence
        {"2 + 3 * 4", "N 14"},
        {"7 % 4 * 2", "N 7"},
        {"2 * 7 % 4", "N 2"},
        {"-2 ^ 2", "N 4.00"},
        {"2 ^ 3 ^ 2", "N 64.00"},
        {"2 ** 3", "N 8.00"},
        {"NOT .T. OR .T.", "L .T."},
        {".T. OR .F. AND .F.", "L .T."},
        {"\"a\" + \"b\" $ \"xab\"", "L .T."},
        {"!.T.", "L .F."},
        {".T. .AND. .NOT. .F.", "L .T."},
        {".T. # .F.", "L .T."},
        {"(1 + 2) * 3", "N 9"},
        // numbers and decimals
        {"10 / 4", "N 2.50"},
        {"10 / 3", "N 3.33"},
        {"1.5 * 1.5", "N 2.25"},
        {"2 * 3", "N 6"},
        {"1.10 + 2", "N 3.10"},
        {"VAL(\"12\") + VAL(\"13\")", "N 25.00"},
        {"2 * VAL(\"1.25E3\")", "N 2500.00"},
        {"MOD(36, 10)", "N 6"},
        {"MOD(25.250, 5.0)", "N 0.250"},
        {"MOD(-7, 3)", "N 2"},
        {"MOD(7, -3)", "N -2"},
        {"-7 % -3", "N -1"},
        {"ROUND(1234.1962, 2)", "N 1234.20"},
        {"ROUND(1234.1962, -1)", "N 1230"},
        {"ROUND(1234.1962, -3)", "N 1000"},
        {"ROUND(2.5, 0)", "N 3"},
        {"ROUND(-2.5, 0)", "N -3"},
        {"ROUND(1.005, 2)", "N 1.01"},
        {"INT(12.5)", "N 12"},
        {"INT(-12.5)", "N -12"},
        {"CEILING(1.2)", "N 2"},
        {"FLOOR(-1.2)", "N -2"},
        {"ABS(-3.25)", "N 3.25"},
        {"SIGN(-4)", "N -1"},
        {"SQRT(16)", "N 4.00"},
        {"MAX(3, 9, 4)", "N 9"},
        {"MIN(\"b\", \"a\")", "C \"a\""},
        {"BETWEEN(5, 1, 10)", "L .T."},
        {"BETWEEN(11, 1, 10)", "L .F."},
        {"BETWEEN(\"abc\", \"a\", \"ab\")", "L .T."},
        {"BETWEEN({^2001-01-02}, {^2001-01-01}, {^2001-01-03})", "L .T."},
        {"BETWEEN(1, \"a\", 2)", "error 9"},
        {"VAL(\"12abc\")", "N 12.00"},
        {"VAL(\"abc\")", "N 0.00"},
        {"VAL(\" -3.5\")", "N -3.50"},
        {"VAL(\"1,234\")", "N 1.00"},
        // STR
        {"STR(123.456)", "C \"       123\""},
        {"STR(123.456, 8, 2)", "C \"  123.46\""},
        {"STR(123.456, 5, 2)", "C \"123.5\""},
        {"STR(12345, 3)", "C \"***\""},
        {"STR(1234567890123, 10)", "C \"1.2346E+12\""},
        {"STR(-5, 1)", "C \"*\""},
        {"STR(2.5)", "C \"         3\""},
        {"STR(-2.5)", "C \"        -3\""},
        {"STR(-0.4)", "C \"         0\""},
        {"STR(10, 6, 1)", "C \"  10.0\""},
        {"STR(1/0, 6, 1)", "C \"******\""},
        // text
        {"\"ab  \" - \"cd\"", "C \"abcd  \""},
        {"\"ab\" + \"cd\"", "C \"abcd\""},
        {"\"father\" $ \"grandfather\"", "L .T."},
        {"\"\" $ \"abc\"", "L .F."},
        {"ALLTRIM(\"  ab  \")", "C \"ab\""},
        {"ALLT(\"  ab  \")", "C \"ab\""},
        {"LTRIM(\"  ab \")", "C \"ab \""},
        {"TRIM(\" ab  \")", "C \" ab\""},
        {"SUBSTR(\"abcdef\", 2, 3)", "C \"bcd\""},
        {"SUBS(\"abcdef\", 4)", "C \"def\""},
        {"SUBSTR(\"abc\", 5)", "C \"\""},
        // The first and last characters and one past them; a length beyond the end.
        {"SUBSTR(\"abc\", 1)", "C \"abc\""},
        {"SUBSTR(\"abc\", 3)", "C \"c\""},
        {"SUBSTR(\"abc\", 4)", "C \"\""},
        {"SUBSTR(\"abc\", 2, 0)", "C \"\""},
        {"SUBSTR(\"abc\", 2, 9)", "C \"bc\""},
        {"LEFT(\"abc\", 2)", "C \"ab\""},
        {"RIGHT(\"abc\", 2)", "C \"bc\""},
        {"LEFT(\"abc\", 10)", "C \"abc\""},
        {"UPPER(\"abc\")", "C \"ABC\""},
        {"LOWER(\"ABC\")", "C \"abc\""},
        {"PROPER(\"john SMITH\")", "C \"John Smith\""},
        {"PADL(\"ab\", 5, \"*\")", "C \"***ab\""},
        {"PADR(\"ab\", 4)", "C \"ab  \""},
        {"PADC(\"ab\", 6, \"-\")", "C \"--ab--\""},
        {"PADL(\"abcdef\", 3)", "C \"abc\""},
        {"PADL(12, 4)", "C \"  12\""},
        {"REPLICATE(\"ab\", 3)", "C \"ababab\""},
        {"SPACE(3)", "C \"   \""},
        {"LEN(\"abcd\")", "N 4"},
        {"AT(\"b\", \"abcb\")", "N 2"},
        {"AT(\"b\", \"abcb\", 2)", "N 4"},
        {"ATC(\"B\", \"abcb\")", "N 2"},
        {"RAT(\"b\", \"abcb\")", "N 4"},
        {"OCCURS(\"b\", \"abcb\")", "N 2"},
        {"STRTRAN(\"aXbXc\", \"X\", \"--\")", "C \"a--b--c\""},
        // needles longer than eight characters take the linear search
        {"AT(\"abcabcabcd\", \"xxabcabcabcabcabcdyy\")", "N 9"},
        {"ATC(\"ABCDEFGHIJ\", \"xxabcdefghijxx\")", "N 3"},
        {"AT(\"aaaaaaaaaa\", REPLICATE(\"a\", 25), 16)", "N 16"},
        {"AT(\"aaaaaaaaaa\", REPLICATE(\"a\", 25), 17)", "N 0"},
        {"OCCURS(\"aaaaaaaaaa\", REPLICATE(\"a\", 25))", "N 2"},
        {"RAT(\"aaaaaaaaaa\", REPLICATE(\"a\", 25))", "N 16"},
        {"RAT(\"aaaaaaaaaa\", REPLICATE(\"a\", 25), 16)", "N 1"},
        {"STRTRAN(REPLICATE(\"ab\", 10), \"abababababab\", \"X\")", "C \"Xabababab\""},
        {"STRTRAN(\"xABCDEFGHIJyabcdefghij\", \"abcdefghij\", \"-\", 1, -1, 1)", "C \"x-y-\""},
        {"AT(REPLICATE(\"a\", 5000) + \"b\", REPLICATE(\"a\", 10000000))", "N 0"},
        {"STRTRAN(\"aXbXc\", \"X\")", "C \"abc\""},
        {"STRTRAN(\"aXbXcX\", \"X\", \"y\", 2, 1)", "C \"aXbycX\""},
        {"STUFF(\"abcdef\", 2, 3, \"XY\")", "C \"aXYef\""},
        {"CHR(65)", "C \"A\""},
        {"ASC(\"A\")", "N 65"},
        {"LIKE(\"a*c\", \"abbbc\")", "L .T."},
        {"LIKE(\"a?c\", \"abbc\")", "L .F."},
        {"LIKE(\"a?c\", \"abc\")", "L .T."},
        {"LIKE(\"*\", \"\")", "L .T."},
        {"LIKE(\"a*b*c\", \"axxbyybzc\")", "L .T."},
        {"LIKE(\"a*b*c\", \"axxcyyb\")", "L .F."},
        {"LIKE(\"*ab?d*\", \"xxabcabzdyy\")", "L .T."},
        {"LIKE(\"*aa\", \"a\")", "L .F."},
        {"LIKE(\"ab\", \"abc\")", "L .F."},
        {"LIKE(\"abc  \", \"abc\")", "L .T."},
        {"INLIST(2, 1, 2, 3)", "L .T."},
        {"INLIST(\"x\", \"a\", \"b\")", "L .F."},
        // TRANSFORM
        {"TRANSFORM(1.5)", "C \"1.5\""},
        {"TRANSFORM(123)", "C \"123\""},
        {"TRANSFORM(1234567.891, \"9,999,999.99\")", "C \"1,234,567.89\""},
        {"TRANSFORM(42, \"@L 99999\")", "C \"00042\""},
        {"TRANSFORM(0, \"@Z 999.99\")", "C \"      \""},
        {"TRANSFORM(-5, \"@( 999\")", "C \"(  5)\""},
        {"TRANSFORM(\"abc\", \"@!\")", "C \"ABC\""},
        {"TRANSFORM(\"5551234\", \"@R 999-9999\")", "C \"555-1234\""},
        {"TRANSFORM(\"12345\", \"@R 999.99.99.9999\")", "C \"123.45\""},
        {"TRAN(12.5, \"$999.99\")", "C \"$ 12.50\""},
        {"TRANSFORM(12345, \"999\")", "C \"***\""},
        {"TRANSFORM(-12, \"9999\")", "C \" -12\""},
        {"TRANSFORM(0.5, \"99.99\")", "C \" 0.50\""},
        {"TRANSFORM(-1234.5, \"99,999.99\")", "C \"-1,234.50\""},
        {"TRANSFORM(12.3, \"*****.99\")", "C \"***12.30\""},
        {"TRANSFORM(12, \"@C 999\")", "C \" 12 CR\""},
        {"TRANSFORM(1234.5, \"@B 99,999.99\")", "C \"1,234.50 \""},
        {"TRANSFORM(\"abcd\", \"!X-X\")", "C \"Ab-d\""},
        {"TRANSFORM(.T.)", "C \".T.\""},
        {"TRANSFORM({^1998-10-31})", "C \"10/31/98\""},
        // dates
        {"{^2003-01-01} + 100", "D 2003-04-11"},
        {"{^2003-04-11} - {^2003-01-01}", "N 100"},
        {"{^2003-01-01} - 1", "D 2002-12-31"},
        {"{^1998-02-16 13:05:09} + 60", "T 1998-02-16 13:06:09"},
        {"{^1998-02-16 13:05:09} - {^1998-02-16 13:00:00}", "N 309"},
        {"{} + 5", "D {}"},
        {"GOMONTH({^1998-12-31}, 2)", "D 1999-02-28"},
        {"GOMONTH({^1998-12-31}, -2)", "D 1998-10-31"},
        {"GOMONTH({^1998-02-16}, 5)", "D 1998-07-16"},
        {"GOMONTH({^2000-01-31}, 1)", "D 2000-02-29"},
        {"GOMONTH({^2000-02-29}, 12)", "D 2001-02-28"},
        {"DOW({^2024-01-01})", "N 2"},
        {"DOW({^2024-01-01}, 2)", "N 1"},
        {"CDOW({^2024-01-01})", "C \"Monday\""},
        {"CMONTH({^2024-03-01})", "C \"March\""},
        {"DTOS({^1998-10-31})", "C \"19981031\""},
        {"DTOC({^1998-10-31})", "C \"10/31/98\""},
        {"DTOC({^1998-10-31}, 1)", "C \"19981031\""},
        {"DTOS({})", "C \"        \""},
        {"DTOC({})", "C \"  /  /  \""},
        {"CTOD(\"02/30/2000\")", "D {}"},
        {"CTOD(\"01/01/2003\") + 100", "D 2003-04-11"},
        {"CTOD(\"\")", "D {}"},
        {"TTOC({^1998-02-16 13:05:09}, 1)", "C \"19980216130509\""},
        {"TTOC({^1998-02-16 13:05:09}, 3)", "C \"1998-02-16T13:05:09\""},
        {"TTOC({^1998-02-16 13:05:09})", "C \"02/16/98 01:05:09 PM\""},
        {"HOUR({^1998-02-16 1:00p})", "N 13"},
        {"MINUTE({^1998-02-16 13:05:09})", "N 5"},
        {"SEC({^1998-02-16 13:05:09})", "N 9"},
        {"YEAR({^1998-02-16})", "N 1998"},
        {"MONTH({^1998-02-16})", "N 2"},
        {"DAY({^1998-02-16})", "N 16"},
        {"DTOT({^1998-02-16})", "T 1998-02-16 00:00:00"},
        {"TTOD({^1998-02-16 13:05:09})", "D 1998-02-16"},
        {"DATE(2024, 2, 29)", "D 2024-02-29"},
        {"DATETIME(2024, 2, 29, 10, 11, 12)", "T 2024-02-29 10:11:12"},
        {"{^2024-01-01} < {^2024-01-01 00:00:01}", "L .T."},
        // nulls
        {".NULL. + 1", "null"},
        {"1 + .NULL.", "null"},
        {".NULL. = .NULL.", "null"},
        {".T. AND .NULL.", "null"},
        {".F. AND .NULL.", "L .F."},
        {".T. OR .NULL.", "L .T."},
        {".F. OR .NULL.", "null"},
        {"NOT .NULL.", "null"},
        {".NULL. AND .F.", "L .F."},
        {".NULL. OR .T.", "L .T."},
        {"IIF(.NULL., 1, 2)", "N 2"},
        {"IIF(.T., 1, 2)", "N 1"},
        {"NVL(.NULL., 5)", "N 5"},
        {"NVL(3, 5)", "N 3"},
        {"NVL(.NULL., .NULL.)", "null"},
        {"EVL(0, 5)", "N 5"},
        {"EVL(\"  \", \"x\")", "C \"x\""},
        {"EVL(.NULL., 5)", "N 5"},
        {"EMPTY(.NULL.)", "L .F."},
        {"EMPTY(0)", "L .T."},
        {"EMPTY(\" \t\")", "L .T."},
        {"EMPTY({})", "L .T."},
        {"EMPTY(.F.)", "L .T."},
        {"ISNULL(.NULL.)", "L .T."},
        {"ISNULL(0)", "L .F."},
        {"UPPER(.NULL.)", "null"},
        {"STR(.NULL.)", "null"},
        {"\"a\" + .NULL.", "null"},
        {"VARTYPE(.NULL.)", "C \"X\""},
        {"VARTYPE(1)", "C \"N\""},
        {"VARTYPE(\"a\")", "C \"C\""},
        {"VARTYPE({})", "C \"D\""},
        {"TYPE(\"1 + 1\")", "C \"N\""},
        {"TYPE(\"nosuchvar\")", "C \"U\""},
        {"TYPE(\"'a' + \" + \"'b'\")", "C \"C\""},
        // division by zero and errors
        {"MOD(5, 0)", "error 1307"},
        {"5 % 0", "error 1307"},
        {"1 = \"1\"", "error 9"},
        {".T. + .T.", "error 107"},
        {"\"a\" - 1", "error 107"},
        {"\"a\" * 2", "error 107"},
        {"1 AND .T.", "error 107"},
        {"NOT 1", "error 107"},
        {"-\"a\"", "error 107"},
        {"{^2001-01-01} + {^2001-01-01}", "error 107"},
        {"SUBSTR(1, 2)", "error 11"},
        // Characters are counted from 1: a start before the first one is no position.
        {"SUBSTR(\"abc\", 0)", "error 11"},
        {"SUBSTR(\"abc\", 0, 2)", "error 11"},
        {"SUBSTR(\"abc\", -1)", "error 11"},
        {"SUBSTR(\"abc\", 1, -1)", "error 11"},
        {"LEFT(\"a\", -1)", "error 11"},
        {"CHR(256)", "error 11"},
        {"SQRT(-1)", "error 11"},
        {"IIF(1, 2, 3)", "error 11"},
        {"LEFT(\"a\")", "error 1229"},
        {"LEFT(\"a\", 1, 2)", "error 1230"},
        {"nosuchfunc(1)", "error 1"},
        {"SUB(\"a\", 1)", "error 1"},
        {"nosuchvar", "error 12"},
        {"1 +", "error 10"},
        {"(1", "error 10"},
        {"1 2", "error 10"},
        {"\"abc", "error 10"},
        {"&macro", "error 10"},
        {"REPLICATE(\"abcdefgh\", 3000000)", "error 1903"},
        {"LEN(REPLICATE(\"abcdefgh\", 2000000))", "N 16000000"},
        {"INLIST(1, SPACE(16000000), SPACE(16000000), SPACE(16000000), SPACE(16000000), "
         "SPACE(16000000))",
         "error 1903"},
        {"LEN(SPACE(16000000) + SPACE(1000000))", "error 1903"},
        {"LEN(PADR(\"a\", 10000000) + \"b\")", "N 10000001"},
        {"$900000000000000 * 100000", "error 39"},
        {"$12.5 * 2", "Y 25.0000"},
        {"$10 / 4", "Y 2.5000"},
        {"-$1.25", "Y -1.2500"},
        {"ROUND($1.23456, 2)", "Y 1.2300"},
        {"VAL(\"$12.5\")", "Y 12.5000"},
    };
    for (const Case& c : cases) {
        TestResolver r;
        EXPECT_EQ(run(r, c.text), c.expected) << c.text;
    }
}

TEST(ExprEval, ExactSettingOnTextEquality) {
    struct Row {
        const char* left;
        const char* right;
        bool off, on, exact;
    };
    const Row rows[] = {
        {"abc", "abc", true, true, true},   {"abc", "ab", true, false, false},
        {"ab", "abc", false, false, false}, {"ab", "ab ", false, true, false},
        {"ab ", "ab", true, true, false},   {"ab", "", true, false, false},
        {"", "ab", false, false, false},    {"   ", "", true, true, false},
        {"", "   ", false, true, false},
    };
    for (const Row& row : rows) {
        const std::string eq = "'" + std::string(row.left) + "' = '" + row.right + "'";
        const std::string ne = "'" + std::string(row.left) + "' <> '" + row.right + "'";
        const std::string same = "'" + std::string(row.left) + "' == '" + row.right + "'";
        TestResolver r;
        auto compiled = Expression::compile(eq, r);
        ASSERT_TRUE(compiled.ok());
        // One compiled expression follows the setting as it changes.
        r.s.exact = false;
        EXPECT_EQ(*compiled->evalBool(), row.off) << eq << " EXACT OFF";
        r.s.exact = true;
        EXPECT_EQ(*compiled->evalBool(), row.on) << eq << " EXACT ON";
        r.s.exact = false;
        EXPECT_EQ(run(r, ne), row.off ? "L .F." : "L .T.") << ne;
        EXPECT_EQ(run(r, same), row.exact ? "L .T." : "L .F.") << same;
    }
}

TEST(ExprEval, DisplaySettingsAreReadAtEveryEvaluation) {
    TestResolver r;
    auto dtoc = Expression::compile("DTOC({^1998-10-31})", r);
    auto ctod = Expression::compile("CTOD('31/10/98')", r);
    auto ttoc = Expression::compile("TTOC({^1998-02-16 13:05:09})", r);
    auto div = Expression::compile("10 / 3", r);
    ASSERT_TRUE(dtoc.ok() && ctod.ok() && ttoc.ok() && div.ok());
    Value v;
    ASSERT_TRUE(ctod->evalInto(v).ok());
    EXPECT_EQ(describe(v), "D {}");  // day 31 of month 10 read as month 31
    r.s.century = true;
    r.s.dateFormat = DateFormat::British;
    r.s.hours24 = true;
    r.s.decimals = 4;
    r.s.centuryRollover = 50;
    ASSERT_TRUE(dtoc->evalInto(v).ok());
    EXPECT_EQ(v.text, "31/10/1998");
    ASSERT_TRUE(ctod->evalInto(v).ok());
    EXPECT_EQ(describe(v), "D 1998-10-31");
    ASSERT_TRUE(ttoc->evalInto(v).ok());
    EXPECT_EQ(v.text, "16/02/1998 13:05:09");
    ASSERT_TRUE(div->evalInto(v).ok());
    EXPECT_EQ(describe(v), "N 3.3333");
    r.s.dateFormat = DateFormat::German;
    r.s.century = false;
    ASSERT_TRUE(dtoc->evalInto(v).ok());
    EXPECT_EQ(v.text, "31.10.98");
    r.s.dateFormat = DateFormat::Ansi;
    EXPECT_EQ(run(r, "CTOD('03.04.05')"), "D 2003-04-05");
    EXPECT_EQ(run(r, "CTOD('60.04.05')"), "D 1960-04-05");
}

TEST(ExprEval, AbbreviationsNeedFourLetters) {
    TestResolver r;
    EXPECT_EQ(run(r, "SUBST('abc', 2)"), "C \"bc\"");
    EXPECT_EQ(run(r, "REPL('a', 2)"), "C \"aa\"");
    EXPECT_EQ(run(r, "TRAN(5)"), "C \"5\"");
    EXPECT_EQ(run(r, "ALLTR(' a')"), "C \"a\"");
    EXPECT_EQ(run(r, "upper('a')"), "C \"A\"");
    EXPECT_EQ(run(r, "UPP('a')"), "error 1");
    EXPECT_EQ(run(r, "SUBSTRX('a', 1)"), "error 1");
}

TEST(ExprEval, ErrorsCarryPositionAndParameter) {
    TestResolver r;
    auto e = Expression::compile("1 + nosuchfunc(2)", r);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().number, 1);
    EXPECT_EQ(e.error().parameter, "nosuchfunc.prg");
    EXPECT_EQ(e.error().message, "File 'nosuchfunc.prg' does not exist.");
    EXPECT_EQ(e.error().position, 4);

    e = Expression::compile("1 + (2 * )", r);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().number, 10);
    EXPECT_EQ(e.error().position, 9);

    e = Expression::compile("lnX + 1", r);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().number, 12);
    EXPECT_EQ(e.error().parameter, "lnX");
    EXPECT_EQ(e.error().position, 0);

    NullResolver none;
    e = Expression::compile("2 * lnCount", none);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().message, "Variable 'LNCOUNT' is not found.");
    EXPECT_EQ(e.error().parameter, "lnCount");
    EXPECT_EQ(e.error().position, 4);

    r.vars["N"] = Value::num(1);
    e = Expression::compile("n + 'a'", r);
    ASSERT_TRUE(e.ok());
    Value v;
    Status s = e->evalInto(v);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().number, 107);
    EXPECT_EQ(s.error().position, 2);
}

TEST(ExprEval, NamesAndStatements) {
    TestResolver r;
    r.vars["LNTOTAL"] = Value::num(12.5, 2);
    r.vars["CUST_NAME"] = Value::character("Smith");
    r.vars["OAPPTYPE_CUSERDATAPATH"] = Value::character("c:\\data\\");
    r.vars["LONOTEBOOK_NPORTFOLIO"] = Value::num(1);
    EXPECT_EQ(run(r, "m.lntotal * 2"), "N 25.00");
    EXPECT_EQ(run(r, "LnTotal"), "N 12.50");
    EXPECT_EQ(run(r, "cust.name"), "C \"Smith\"");
    EXPECT_EQ(run(r, "cust->name"), "C \"Smith\"");
    EXPECT_EQ(run(r, "oAppType.cUserDataPath"), "C \"c:\\data\\\"");
    EXPECT_EQ(run(r, "nosuch.name"), "error 13");
    // As an expression "=" compares; as a statement it assigns.
    EXPECT_EQ(run(r, "loNotebook.nPortfolio = 3"), "L .F.");
    CompileOptions statement;
    statement.statement = true;
    auto assign = evaluate("loNotebook.nPortfolio = 3", r, statement);
    ASSERT_TRUE(assign.ok());
    EXPECT_EQ(describe(r.vars["LONOTEBOOK_NPORTFOLIO"]), "N 3");
}

// STR() of a value known only when it runs gives the same text, null or error whether its
// width and decimals are written as constants or come from variables.
TEST(ExprEval, StrOfVariablesWithConstantOrComputedWidths) {
    TestResolver r;
    const Value values[] = {Value::num(1234.5678, 4),
                            Value::num(-0.05, 2),
                            Value::int32(123456),
                            Value::currency(12345678),
                            Value::nullOf(ValueType::Number),
                            Value::character("12"),
                            Value::num(1e20)};
    const char* sizes[][2] = {{"10", "2"},    {"8", "2"},   {"6", "2"},   {"3", "0"},
                              {"3.9", "1.9"}, {"9", "1"},   {"10", "-3"}, {"20", "40"},
                              {"0", "1"},     {"300", "1"}, {"4", "0"},   {"1", "0"}};
    for (const Value& v : values) {
        r.vars["V"] = v;
        for (const auto& size : sizes) {
            r.vars["W"] = Value::num(std::stod(size[0]), 1);
            r.vars["D"] = Value::num(std::stod(size[1]), 1);
            const std::string written = std::string("STR(v, ") + size[0] + ", " + size[1] + ")";
            EXPECT_EQ(run(r, written), run(r, "STR(v, w, d)")) << written << " of " << describe(v);
        }
        r.vars["W"] = Value::num(7);
        EXPECT_EQ(run(r, "STR(v, 7)"), run(r, "STR(v, w)")) << describe(v);
    }
    r.vars["V"] = Value::num(1234.5678, 4);
    EXPECT_EQ(run(r, "STR(v, 8, 2)"), "C \" 1234.57\"");
    // Widths that end in a constant without being one.
    EXPECT_EQ(run(r, "STR(v, IIF(v > 0, 8, 6), 2)"), "C \" 1234.57\"");
    EXPECT_EQ(run(r, "STR(v, 8, IIF(v < 0, 1, 3))"), "C \"1234.568\"");
    EXPECT_EQ(run(r, "STR(v, 4 + 4, 1 * 2)"), "C \" 1234.57\"");
    EXPECT_EQ(run(r, "STR(v, 300, 1)"), "C \"" + std::string(249, ' ') + "1234.6\"");
    EXPECT_EQ(run(r, "STR(v, .NULL., 1)"), "null");
    r.vars["V"] = Value::nullOf(ValueType::Number);
    EXPECT_EQ(run(r, "STR(v, 6, 1)"), "null");
    r.vars["V"] = Value::character("12");
    EXPECT_EQ(run(r, "STR(v, 6, 1)"), "error 11");
}

TEST(ExprEval, TypeNeverCallsMethods) {
    // A resolver that counts the method calls it is asked to make.
    class Calls final : public Resolver {
    public:
        int calls = 0;
        Result<Binding> bind(const NameRef& name) override {
            Binding b;
            b.handle = name.call ? 1 : 0;
            return b;
        }
        Status read(std::uint32_t handle, std::span<Value>, Value& out) override {
            if (handle == 1) ++calls;
            out = Value::num(1);
            return {};
        }
    } r;
    EXPECT_EQ(describe(*evaluate("TYPE('oForm.Close(1)')", r)), "C \"U\"");
    EXPECT_EQ(describe(*evaluate("TYPE('oForm.nTop + 1')", r)), "C \"N\"");
    EXPECT_EQ(describe(*evaluate("TYPE('ofo' + 'rm.Close()')", r)), "C \"U\"");
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(describe(*evaluate("oForm.Close(1)", r)), "N 1");
    EXPECT_EQ(r.calls, 1);
}

TEST(ExprEval, ATextThatEvaluatesItselfEndsWithTheNestingError) {
    // A method that evaluates the text it is given, as a call over objects may: the text calls it
    // with itself, and without a limit the stack would run out.
    class Recursive final : public Resolver {
    public:
        int deepest = 0;
        int depth = 0;
        std::string text = "o.Eval()";
        bool compileInside = false;  // the call compiles the next level, evaluates nothing more
        Result<Binding> bind(const NameRef&) override { return Binding{}; }
        Status read(std::uint32_t, std::span<Value>, Value& out) override {
            ++depth;
            deepest = std::max(deepest, depth);
            Status status;
            if (compileInside) {
                auto inner = Expression::compile(text, *this);
                status = inner ? Status() : inner.status();
                if (status.ok()) status = inner->evalInto(out);
            } else {
                Result<Value> inner = evaluate(text, *this);
                if (inner) out = std::move(inner).value();
                status = inner.ok() ? Status() : inner.status();
            }
            --depth;
            return status;
        }
    };
    for (bool compileInside : {false, true}) {
        Recursive r;
        r.compileInside = compileInside;
        Result<Value> result = evaluate(r.text, r);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().number, err::kNestingTooDeep);
        EXPECT_EQ(result.error().message, "DO nesting too deep.");
        EXPECT_GE(r.deepest, kMaxNesting - 1);
        EXPECT_LE(r.deepest, kMaxNesting);
        // Every level unwound: the next text runs at the top again.
        EXPECT_EQ(describe(*evaluate("1 + 1", r)), "N 2");
    }
    // Nesting inside one text is bounded by the parser, not by this limit.
    TestResolver plain;
    EXPECT_EQ(run(plain, std::string(150, '(') + "1" + std::string(150, ')')), "N 1");
    EXPECT_EQ(run(plain, std::string(100000, '(') + "1" + std::string(100000, ')')), "error 10");
}

TEST(ExprEval, LongFormulasAndReuse) {
    TestResolver r;
    r.vars["X"] = Value::num(2);
    std::string text = "x";
    for (int i = 0; i < 150; ++i) text += " + x";
    ASSERT_GT(text.size(), 255u);
    EXPECT_EQ(run(r, text), "N 302");

    auto e = Expression::compile("ALLTRIM(STR(x * 3, 10, 2)) + '%'", r);
    ASSERT_TRUE(e.ok());
    Value out;
    for (int i = 0; i < 3; ++i) {
        r.vars["X"] = Value::num(i);
        ASSERT_TRUE(e->evalInto(out).ok());
        EXPECT_EQ(out.text, std::to_string(i * 3) + ".00%");
    }
    EXPECT_EQ(e->info().type, ValueType::Character);
}

TEST(ExprEval, ResultInfoForKeys) {
    TestResolver r;
    struct Row {
        const char* text;
        ValueType type;
        int width;
    };
    const Row rows[] = {
        {"STR(1, 6, 1)", ValueType::Character, 6},
        {"DTOS({^2001-01-01}) + PADR('a', 4)", ValueType::Character, 12},
        {"LEFT(UPPER('abcdef'), 3)", ValueType::Character, 3},
        {"1 + 2", ValueType::Number, 0},
        {"{^2001-01-01} + 1", ValueType::Date, 0},
        {"1 < 2", ValueType::Logical, 0},
    };
    for (const Row& row : rows) {
        auto e = Expression::compile(row.text, r);
        ASSERT_TRUE(e.ok()) << row.text;
        EXPECT_TRUE(e->info().typeKnown) << row.text;
        EXPECT_EQ(e->info().type, row.type) << row.text;
        EXPECT_EQ(e->info().width, row.width) << row.text;
    }
}

TEST(ExprEval, DeepOrHugeInputIsRefusedNotCrashed) {
    TestResolver r;
    EXPECT_EQ(run(r, std::string(5000, '(') + "1" + std::string(5000, ')')), "error 10");
    std::string chain = "1";
    for (int i = 0; i < 5000; ++i) chain += "+1";
    EXPECT_EQ(run(r, chain), "error 10");
    EXPECT_EQ(run(r, std::string(3000, '-') + "1"), "error 10");
}

FunctionRegistry testRegistry() {
    FunctionRegistry reg;
    reg.add(
        "Twice",
        [](std::span<Value> args, Value& out) -> Status {
            out = Value::num(args[0].asDouble() * 2);
            return {};
        },
        1, 1);
    return reg;
}

TEST(ExprEval, ProgramFunctionsByFullName) {
    TestResolver r;
    const FunctionRegistry reg = testRegistry();
    CompileOptions options;
    options.functions = &reg;
    auto v = evaluate("twice(21)", r, options);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(describe(*v), "N 42");
    EXPECT_EQ(evaluate("twic(21)", r, options).error().number, 1);
    EXPECT_EQ(evaluate("twice()", r, options).error().number, 1229);
    EXPECT_EQ(evaluate("twice(1, 2)", r, options).error().number, 1230);
}

}  // namespace
}  // namespace engine::expr
