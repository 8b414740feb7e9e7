#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/ascii.h"
#include "engine/base/date.h"
#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine {
namespace {

TEST(Date, JulianRoundTripAndKnownDays) {
    EXPECT_EQ(julianDay(2000, 1, 1), 2451545);
    EXPECT_EQ(julianDay(1899, 12, 30), 2415019);
    for (std::int32_t jdn = 2299161; jdn < 2299161 + 400 * 366; jdn += 37) {
        const CivilDate c = civilFromJulian(jdn);
        ASSERT_TRUE(isValidDate(c.year, c.month, c.day));
        ASSERT_EQ(julianDay(c.year, c.month, c.day), jdn);
    }
}

TEST(Date, DtosText) {
    EXPECT_EQ(dtosFromJulian(julianDay(1998, 10, 31)), "19981031");
    EXPECT_EQ(dtosFromJulian(0), "        ");
    EXPECT_EQ(julianFromDtos("        "), 0);
    EXPECT_EQ(julianFromDtos("20240229"), julianDay(2024, 2, 29));
    EXPECT_FALSE(julianFromDtos("20230229").has_value());
    EXPECT_FALSE(julianFromDtos("2023x101").has_value());
}

TEST(Error, MessagesFillThePlaceholder) {
    EXPECT_EQ(makeError(err::kVariableNotFound, "LNX").message, "Variable 'LNX' is not found.");
    EXPECT_EQ(makeError(err::kFileInUse).message, "File is in use.");
    EXPECT_EQ(makeError(99999).message, "Error 99999.");
    Status s = Status::fail(err::kAliasNotFound, "CUST", 3);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().workArea, 3);
    Result<int> r = makeError(err::kNotATable);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().number, 15);
}

TEST(Value, DescribeAndVarType) {
    EXPECT_EQ(describe(Value::num(12.5, 2)), "N 12.50");
    EXPECT_EQ(describe(Value::date(julianDay(2001, 3, 5))), "D 2001-03-05");
    EXPECT_EQ(describe(Value::nullOf(ValueType::Number)), "null");
    EXPECT_EQ(Value::nullOf(ValueType::Number).varType(), 'X');
    EXPECT_EQ(Value::int32(4).varType(), 'N');
    EXPECT_TRUE(Value::character("a").sameAs(Value::character("a")));
}

}  // namespace
}  // namespace engine

TEST(Ascii, NamesAndPatternsIgnoreTheCaseOfLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case names[] = {{"Vy_Udf", "VY_UDF", true},
                          {"abc", "abcd", false},
                          {"", "", true},
                          // bytes outside ASCII are compared as they stand
                          {"\xE9t\xE9", "\xC9T\xC9", false},
                          {"a[", "A{", false}};
    for (const Case& c : names) EXPECT_EQ(engine::equalsNoCase(c.a, c.b), c.equal) << c.a;

    const Case patterns[] = {{"*.dbf", "COMPANY.DBF", true},
                             {"*.dbf", "COMPANY.DBFX", false},
                             {"?????.cdx", "VYUDF.CDX", true},
                             {"????.cdx", "VYUDF.CDX", false},
                             {"a*b*c", "aXXbYYbc", true},
                             {"a*b*c", "aXXbYYb", false},
                             {"*", "", true},
                             {"", "x", false},
                             {"_*.bak", "_0A1B2C3.BAK", true},
                             {"*x", "y", false}};
    for (const Case& c : patterns) EXPECT_EQ(engine::wildMatch(c.a, c.b), c.equal) << c.a;
}

TEST(Value, WholeNumberArgumentsWithinTheirRange) {
    int small = 7;
    std::int64_t large = 7;
    EXPECT_TRUE(engine::intArg(engine::Value::num(-3.9), small));
    EXPECT_EQ(small, -3);  // the integer part, not the rounded value
    EXPECT_TRUE(engine::intArg(engine::Value::currency(25000), small));
    EXPECT_EQ(small, 2);
    EXPECT_TRUE(engine::intArg(engine::Value::num(999'999'999.5), small));
    EXPECT_FALSE(engine::intArg(engine::Value::num(1e9), small));
    EXPECT_TRUE(engine::intArg(engine::Value::num(1e9), large));
    EXPECT_FALSE(engine::intArg(engine::Value::num(-1e15), large));
    EXPECT_FALSE(engine::intArg(engine::Value::num(std::nan("")), large));
    EXPECT_FALSE(engine::intArg(engine::Value::character("5"), large));
}
