#include <gtest/gtest.h>

#include <cmath>

#include "engine/expr/number_text.h"

namespace engine::expr {
namespace {

TEST(NumberText, StrWidthsRoundingAndOverflow) {
    struct Row {
        double value;
        int width, decimals;
        bool integer;
        const char* expected;
    };
    const Row rows[] = {
        {12.345, 6, 1, false, "  12.3"},    {-999.94, 6, 1, false, "-999.9"},
        {-999.96, 6, 1, false, "  -1E+03"}, {0, 6, 1, false, "   0.0"},
        {0.05, 6, 1, false, "   0.1"},      {-0.04, 6, 1, false, "   0.0"},
        {99999.9, 6, 1, false, "100000"},   {1234567, 6, 1, false, "1.2E+06"},
        {123456, 4, 0, true, "****"},       {HUGE_VAL, 6, 1, false, "******"},
        {std::nan(""), 3, 0, false, "***"}, {5, 0, 0, false, ""},
    };
    std::string out;
    for (const Row& r : rows) {
        formatStr(r.value, r.width, r.decimals, r.integer, out);
        if (std::string(r.expected).size() <= static_cast<size_t>(r.width)) {
            EXPECT_EQ(out, r.expected) << r.value << "," << r.width << "," << r.decimals;
        }
        EXPECT_EQ(out.size(), static_cast<size_t>(r.width)) << r.value;
    }
}

TEST(NumberText, ReadNumberStopsAtFirstNonNumber) {
    EXPECT_EQ(readNumber("  12.5abc"), 12.5);
    EXPECT_EQ(readNumber("-3"), -3);
    EXPECT_EQ(readNumber("1.25E3"), 1250);
    EXPECT_EQ(readNumber("abc"), 0);
    EXPECT_EQ(readNumber(""), 0);
    EXPECT_EQ(readNumber("inf"), 0);
    EXPECT_EQ(readNumber("0x10"), 0);
    bool currency = false;
    EXPECT_EQ(readNumber("$12.5", &currency), 12.5);
    EXPECT_TRUE(currency);
}

}  // namespace
}  // namespace engine::expr
