/*
 * Checks the growth functions at three levels: direct calls with argument lists, the range and
 * null helpers on single values, and formulas that reach the functions by name through a registry.
 * Results are compared as described text, so one string covers type, padding, decimals and null.
 * The direct test gives the same arguments to Growth, which answers padded text, and to
 * GrowthRate, which answers a number.
 */
#include "screening/growth.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/expr/expression.h"
#include "engine/expr/registry.h"

namespace screening {
namespace {

using engine::Value;

std::string show(const Value& v) { return engine::describe(v); }

TEST(Growth, EdgeCases) {
    struct Row {
        std::vector<Value> args;
        const char* growth;
        const char* rate;
    };
    // A typed null, put in each of the three argument positions in turn: one is enough to make the
    // result null.
    const Value n = Value::nullOf(engine::ValueType::Number);
    // Arguments are the end value, the start value and the number of periods. 121 from 100 over 2
    // is sqrt(1.21) - 1, or 10.0. A fall to 0 over 2 expects -41.4, which is minus (sqrt(2) - 1),
    // where one period gives -100.0. From a negative start the change is measured against its
    // size: -50 from -100 is 50 / 100, or 50.0. 1100 from 100 would be 1000.0 and becomes null,
    // while 999.8 still fits.
    const std::vector<Row> rows = {
        {{Value::num(200), Value::num(100), Value::num(1)}, "C \" 100.0\"", "N 100.0"},
        {{Value::num(121), Value::num(100), Value::num(2)}, "C \"  10.0\"", "N 10.0"},
        {{Value::num(100), Value::num(0), Value::num(5)}, "null", "null"},
        {{Value::num(0), Value::num(0), Value::num(5)}, "C \"   0.0\"", "N 0.0"},
        {{Value::num(0), Value::num(100), Value::num(1)}, "C \"-100.0\"", "N -100.0"},
        {{Value::num(0), Value::num(100), Value::num(2)}, "C \" -41.4\"", "N -41.4"},
        {{Value::num(0), Value::num(-100), Value::num(1)}, "C \" 100.0\"", "N 100.0"},
        {{Value::num(-50), Value::num(-100), Value::num(1)}, "C \"  50.0\"", "N 50.0"},
        {{Value::num(50), Value::num(-100), Value::num(1)}, "C \" 150.0\"", "N 150.0"},
        {{Value::num(-50), Value::num(100), Value::num(1)}, "C \"-150.0\"", "N -150.0"},
        {{Value::num(2000), Value::num(100), Value::num(1)}, "null", "null"},
        {{Value::num(1099.8), Value::num(100), Value::num(1)}, "C \" 999.8\"", "N 999.8"},
        {{Value::num(1100), Value::num(100), Value::num(1)}, "null", "null"},
        {{Value::num(112.345), Value::num(100), Value::num(1)}, "C \"  12.3\"", "N 12.3"},
        {{Value::character("121"), Value::character("100"), Value::character("2")},
         "C \"  10.0\"",
         "N 10.0"},
        {{Value::character(" 121abc"), Value::num(100), Value::num(2)}, "C \"  10.0\"", "N 10.0"},
        {{Value::int32(121), Value::num(100), Value::int32(2)}, "C \"  10.0\"", "N 10.0"},
        {{Value::date(2451545), Value::num(100), Value::num(2)}, "null", "null"},
        {{Value::num(121), Value::num(100), Value::logical(true)}, "null", "null"},
        {{Value::num(121), Value::num(100)}, "null", "null"},
        {{}, "null", "null"},
        {{n, Value::num(100), Value::num(2)}, "null", "null"},
        {{Value::num(121), n, Value::num(2)}, "null", "null"},
        {{Value::num(121), Value::num(100), n}, "null", "null"},
        {{Value::num(121), Value::num(100), Value::num(0)}, "null", "null"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(show(Growth(rows[i].args)), rows[i].growth) << "row " << i;
        EXPECT_EQ(show(GrowthRate(rows[i].args)), rows[i].rate) << "row " << i;
    }
}

TEST(Growth, RangeAndNullTest) {
    // The limits themselves pass. 999.91 fails although it would round to 999.9, so the value is
    // tested before any rounding to one decimal.
    EXPECT_EQ(show(GrowthRange(Value::num(999.9, 1))), "N 999.9");
    EXPECT_EQ(show(GrowthRange(Value::num(-999.9, 1))), "N -999.9");
    EXPECT_EQ(show(GrowthRange(Value::num(999.91, 2))), "null");
    EXPECT_EQ(show(GrowthRange(Value::num(-1000))), "null");
    EXPECT_EQ(show(GrowthRange(Value::nullOf(engine::ValueType::Number))), "null");
    // The answer is 0 for null and 1 for a value, the reverse of what the name suggests; the
    // number 0 and empty text count as values.
    EXPECT_EQ(show(IsFieldNull(Value::nullOf(engine::ValueType::Number))), "N 0");
    EXPECT_EQ(show(IsFieldNull(Value::num(0))), "N 1");
    EXPECT_EQ(show(IsFieldNull(Value::character(""))), "N 1");
}

TEST(Growth, CalledByNameFromFormulas) {
    engine::expr::FunctionRegistry registry;
    registerGrowthFunctions(&registry);
    engine::expr::NullResolver resolver;
    engine::expr::CompileOptions options;
    options.functions = &registry;
    struct Row {
        const char* text;
        const char* expected;
    };
    // Too few arguments give null, not an error. Growth answers text and needs VAL before adding,
    // while GrowthRate can be multiplied directly.
    const Row rows[] = {
        {"Growth(121, 100, 2)", "C \"  10.0\""},
        {"GROWTH(200, 100, 1)", "C \" 100.0\""},
        {"growth(121, 100)", "null"},
        {"GrowthRate(121, 100, 2) * 2", "N 20.0"},
        {"GrowthRange(1000)", "null"},
        {"IsFieldNull(.NULL.)", "N 0"},
        {"IsFieldNull(0)", "N 1"},
        {"VAL(Growth('121', '100', '2')) + 1", "N 11.00"},
        {"NVL(Growth(100, 0, 5), 'none')", "C \"none\""},
    };
    for (const Row& row : rows) {
        auto v = engine::expr::evaluate(row.text, resolver, options);
        // Stops here on failure, because *v below may only be read from a successful result.
        ASSERT_TRUE(v.ok()) << row.text << ": " << v.error().message;
        EXPECT_EQ(show(*v), row.expected) << row.text;
    }
    // Program functions are never abbreviated.
    EXPECT_EQ(engine::expr::evaluate("Grow(1, 1, 1)", resolver, options).error().number, 1);
}

}  // namespace
}  // namespace screening
