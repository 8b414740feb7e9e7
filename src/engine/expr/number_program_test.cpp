// Formulas over number fields give the same values, nulls, decimals and widths whether the
// fields are read straight from the record (the numbers-only run) or through the resolver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/expression.h"
#include "engine/expr/number_text.h"

namespace engine::expr {
namespace {

// Four number fields in a record of its own: A N(8,2), B N(8,2) that may be null, C a double
// with three decimals, D N(6,0).
class RecordResolver final : public Resolver {
public:
    // The record is 31 bytes: A in 0 to 7, B in 8 to 15, C in 16 to 23, D in 24 to 29, and byte 30
    // with B's null bit. The record pointers stay null until beginEvaluation() sets them.
    explicit RecordResolver(bool direct) : m_direct(direct) {
        m_fields[0] = {nullptr, 0, 8, DirectField::Kind::DecimalText, 2, 0, 0};
        m_fields[1] = {nullptr, 8, 8, DirectField::Kind::DecimalText, 2, 1, 30};
        m_fields[2] = {nullptr, 16, 8, DirectField::Kind::Double, 3, 0, 0};
        m_fields[3] = {nullptr, 24, 6, DirectField::Kind::DecimalText, 0, 0, 0};
    }
    // B is passed as text so that a row can hold something other than digits; a null pointer
    // blanks the field and sets its null bit. Values must fit their field, because only its first
    // 8 or 6 characters are copied.
    void setRecord(double a, const char* b, double c, int d) {
        char text[16];
        std::snprintf(text, sizeof text, "%8.2f", a);
        std::memcpy(record.data(), text, 8);
        std::snprintf(text, sizeof text, "%8s", b ? b : "");
        std::memcpy(record.data() + 8, text, 8);
        std::memcpy(record.data() + 16, &c, 8);
        std::snprintf(text, sizeof text, "%6d", d);
        std::memcpy(record.data() + 24, text, 6);
        record[30] = b ? 0 : 1;
    }
    Result<Binding> bind(const NameRef& name) override {
        const std::string n(name.parts.back());
        const int i = n == "a" ? 0 : n == "b" ? 1 : n == "c" ? 2 : n == "d" ? 3 : -1;
        if (i < 0) return Status::fail(err::kVariableNotFound);
        Binding b;
        b.handle = static_cast<std::uint32_t>(i);
        b.typeKnown = true;
        b.type = ValueType::Number;
        b.decimals = m_fields[i].decimals;
        // The one difference between the two resolvers. Without a descriptor numbersOnly() refuses
        // the field, so the formula has to fetch it through read().
        if (m_direct) b.direct = &m_fields[i];
        return b;
    }
    // Has to agree with readNumberField() in every member: a null gives value 0 but keeps the
    // field's decimals and width, and a double has width 0. Otherwise the test would report a
    // difference of its own making.
    Status read(std::uint32_t handle, std::span<Value>, Value& out) override {
        const DirectField& f = m_fields[handle];
        const std::uint8_t* bytes = record.data() + f.offset;
        out.type = ValueType::Number;
        out.null = f.nullMask && (record[f.nullOffset] & f.nullMask);
        out.decimals = f.decimals;
        out.width = f.kind == DirectField::Kind::Double ? 0 : static_cast<std::int16_t>(f.width);
        double d = 0;
        if (f.kind == DirectField::Kind::Double) {
            std::memcpy(&d, bytes, 8);
        } else {
            d = readFieldNumber(reinterpret_cast<const char*>(bytes), f.width, f.decimals);
        }
        out.number = out.null ? 0 : d;
        return {};
    }
    const Settings& settings() override { return s; }
    // Points the descriptors at the record buffer. While a pointer is null, executeNumbers()
    // answers false instead of reading.
    const Settings& beginEvaluation() override {
        for (DirectField& f : m_fields) f.record = record.data();
        return s;
    }

    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(31, ' ');
    Settings s;

private:
    bool m_direct;
    DirectField m_fields[4];
};

// Each formula is compiled once per resolver and then run over all rows, so the registers of a
// compiled program are reused and a value left over from an earlier row would show up as a
// difference.
TEST(NumberPrograms, SameResultsAsTheGeneralEvaluator) {
    const char* formulas[] = {
        "(a + b) * c / IIF(d = 0, 1, d) - a * 2",
        "IIF(a > b, a, b)",
        "IIF(b = 0, a, c)",
        "a",
        "b",
        "c",
        "-a + d",
        "-b",
        "+d",
        "a / d",
        "b / d",
        "(a - a) / (d - d)",
        "a * b * c * d",
        "IIF(a <> b, -c, +d)",
        "IIF(d >= 1, 1.5, a) * 3",
        "IIF(a < 0, IIF(d <= 2, a, 2.25), b - 1)",
        "a == b",  // a logical result: not a numbers-only program, still the same
        "IIF(a = b, 1, 0) + a / 3",
        "a + IIF(d = 0, 1, 2)",  // right operands that end in a constant or field of a branch
        "c * IIF(a > 0, b, d) - IIF(b < 1, 2.5, a)",
        // Both operands constants or fields, folded into the operator, null and zero included.
        "b + a",
        "2 - b",
        "b * 3",
        "a / b",
        "0 / d",
        "(a + b) - (c * d)",
        "IIF(b < 5, 1, 2)",
        "IIF(2 > b, a, 1) + IIF(c <= d, c, d)",
        // A branch that ends in an operand the jump past it lands next to.
        "IIF(b = 0, 1, d) * 2",
        "IIF(a > 0, b, 3) - c",
    };
    struct Row {
        double a;
        const char* b;
        double c;
        int d;
    };
    // The rows cover a null B, a zero D for divisors and for IIF's test, negative values, equal A
    // and B, a large double, and a B filled with asterisks instead of digits.
    const Row rows[] = {{12.5, "3.25", 2.125, 4}, {-7, nullptr, 0.001, 0},
                        {0, "0.00", -3.5, 0},     {1234.56, "1234.56", 1e10, -3},
                        {-0.01, "  -0.01", 0, 2}, {99999.99, "*****", 7.25, 1}};
    // These settings lie at, below and above A's two decimals, so a quotient takes its count from
    // either side: a / d with a nonzero d has 2, 2 and 5 decimals.
    for (int decimals : {2, 0, 5}) {
        RecordResolver direct(true), general(false);
        direct.s.decimals = general.s.decimals = decimals;
        for (const char* text : formulas) {
            auto fast = Expression::compile(text, direct);
            auto slow = Expression::compile(text, general);
            ASSERT_TRUE(fast.ok() && slow.ok()) << text;
            for (const Row& row : rows) {
                direct.setRecord(row.a, row.b, row.c, row.d);
                general.setRecord(row.a, row.b, row.c, row.d);
                Value x, y;
                ASSERT_TRUE(fast->evalInto(x).ok()) << text;
                ASSERT_TRUE(slow->evalInto(y).ok()) << text;
                const std::string where = std::string(text) + " on a=" + std::to_string(row.a) +
                                          " d=" + std::to_string(row.d);
                EXPECT_EQ(x.type, y.type) << where;
                EXPECT_EQ(x.null, y.null) << where;
                // Bits are compared, not values. (a - a) / (d - d) gives NaN, which is unequal to
                // itself under ==, and a zero with the wrong sign would pass as equal.
                EXPECT_EQ(std::memcmp(&x.number, &y.number, sizeof x.number), 0)
                    << where << ": " << x.number << " against " << y.number;
                EXPECT_EQ(x.decimals, y.decimals) << where;
                EXPECT_EQ(x.width, y.width) << where;
                if (x.type == ValueType::Logical) {
                    EXPECT_EQ(x.integer, y.integer) << where;
                }
            }
        }
    }
}

}  // namespace
}  // namespace engine::expr
