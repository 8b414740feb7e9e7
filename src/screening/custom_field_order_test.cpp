#include "screening/custom_field_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace screening {
namespace {

struct OrderCase {
    const char* what;
    std::vector<CustomFieldDefinition> definitions;  // record order
    bool ordered;
    std::vector<std::string> sequence;
};

std::string ref(const char* nn) { return std::string("VAL(VY_UDF.UDEF") + nn + ")"; }

TEST(CustomFieldOrder, PassesPlaceFieldsAfterTheFieldsTheyRead) {
    const std::vector<OrderCase> cases = {
        {"04 sees 01 placed earlier in the same pass",
         {{"UDEF01", ref("03")}, {"UDEF02", "1"}, {"UDEF03", "2"}, {"UDEF04", ref("01")}},
         true,
         {"UDEF02", "UDEF03", "UDEF01", "UDEF04"}},
        {"independent fields keep the record order, not their numbers",
         {{"UDEF03", "3"}, {"UDEF02", "2"}},
         true,
         {"UDEF03", "UDEF02"}},
        {"01 waits for 04 until a second pass",
         {{"UDEF01", ref("04")}, {"UDEF02", "2"}, {"UDEF04", ref("02")}},
         true,
         {"UDEF02", "UDEF04", "UDEF01"}},
        {"a lower-case reference is no dependency",
         {{"UDEF01", "VAL(vy_udf.udef02)"}, {"UDEF02", "2"}},
         true,
         {"UDEF01", "UDEF02"}},
        {"a chain of three stored backwards",
         {{"UDEF01", ref("02")}, {"UDEF02", ref("03")}, {"UDEF03", "3"}},
         true,
         {"UDEF03", "UDEF02", "UDEF01"}},
        {"a field that refers to itself", {{"UDEF01", "1"}, {"UDEF02", ref("02")}}, false, {}},
        {"a cycle of two", {{"UDEF01", ref("02")}, {"UDEF02", ref("01")}}, false, {}},
        {"a reference to a field with a blank formula",
         {{"UDEF01", ref("02")}, {"UDEF02", "  \r\n"}},
         false,
         {}},
        {"a reference to a field that does not exist", {{"UDEF01", ref("09")}}, false, {}},
        {"only blank formulas: nothing to order", {{"UDEF01", ""}, {"UDEF02", " "}}, true, {}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        CalculationOrder o = orderCustomFields(c.definitions);
        EXPECT_EQ(o.ordered, c.ordered);
        EXPECT_EQ(o.sequence, c.sequence);
    }
}

TEST(CustomFieldOrder, WorkRowsCarryNumbersReferencesAndOrders) {
    const std::vector<CustomFieldDefinition> defs = {
        {"UDEF01", ref("03") + " + " + ref("03")}, {"UDEF02", "1"}, {"UDEF05", ""}, {"UDEF03", "2"},
        {"UDEF04", ref("01") + " - " + ref("02")},
    };
    CalculationOrder o = orderCustomFields(defs);
    ASSERT_EQ(o.rows.size(), 4u);  // no row for the blank formula
    const CalcUdfRow expected[] = {{"UDEF01", 1, "03,03,", 3},
                                   {"UDEF02", 2, "", 1},
                                   {"UDEF03", 3, "", 2},
                                   {"UDEF04", 4, "01,02,", 4}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(o.rows[i].udefname, expected[i].udefname);
        EXPECT_EQ(o.rows[i].udfnum, expected[i].udfnum);
        EXPECT_EQ(o.rows[i].parent, expected[i].parent);
        EXPECT_EQ(o.rows[i].order, expected[i].order);
    }
}

TEST(CustomFieldOrder, ReferencesBeyondTheColumnAreCutOff) {
    std::string formula;
    for (int i = 0; i < 90; ++i) formula += ref(i % 2 ? "02" : "03") + "+";
    const std::string parent = referencedFields(formula);
    EXPECT_EQ(parent.size(), 252u);  // 84 references
    EXPECT_EQ(parent.substr(0, 6), "03,02,");
    // A reference to a missing field past the 84th is not considered.
    formula += ref("77");
    CalculationOrder o = orderCustomFields(
        std::vector<CustomFieldDefinition>{{"UDEF01", formula}, {"UDEF02", "2"}, {"UDEF03", "3"}});
    EXPECT_TRUE(o.ordered);
    EXPECT_EQ(o.sequence.back(), "UDEF01");
}

TEST(CustomFieldOrder, ResultsOutsideTheBoundsOrMarkedAsTooWideAreNotKept) {
    const struct {
        const char* text;
        bool kept;
    } cases[] = {
        {"99999999.99", true},   {"99999999.991", false},
        {"100000000", false},    {"-9999999.99", true},
        {"-9999999.991", false}, {"-99999999.99", false},
        {"**********", false},   {"*", false},
        {"  12.3", true},        {"", true},
        {"abc", true},           {" 1.2346E+12", false},
        {"   0.0", true},        {"-0.5", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keepsResult(c.text), c.kept) << '"' << c.text << '"';
    }
}

TEST(CustomFieldOrder, ResultsWiderThanTheirColumnKeepTheirNumberOrNone) {
    const struct {
        const char* text;
        std::size_t width;
        const char* stored;  // nullptr: does not fit
    } cases[] = {
        {"  12.3", 10, "  12.3"},
        {"      123.45", 10, "123.45"},
        {"  12345.123456", 10, "12345.1234"},
        {"  1234567890.5", 10, "1234567890"},
        {"   123456789012", 10, nullptr},
        {"-123456789.25", 10, "-123456789"},
        {"12345678901", 10, nullptr},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        const bool fits = fitToColumn(text, c.width);
        EXPECT_EQ(fits, c.stored != nullptr) << '"' << c.text << '"';
        if (fits && c.stored) {
            EXPECT_EQ(text, c.stored) << '"' << c.text << '"';
        }
    }
}

TEST(CustomFieldOrder, NumbersComeFromCharactersFiveAndSix) {
    EXPECT_EQ(udfNumber("UDEF07"), 7);
    EXPECT_EQ(udfNumber("UDEF42"), 42);
    EXPECT_EQ(udfNumber("UDEF"), 0);
    EXPECT_EQ(udfNumber("UDEFxx"), 0);
}

}  // namespace
}  // namespace screening
