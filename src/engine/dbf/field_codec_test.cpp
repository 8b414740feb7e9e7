#include "engine/dbf/field_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/date.h"
#include "engine/dbf/header.h"

namespace engine::dbf {
namespace {

// A one-field record image for codec cases.
struct OneField {
    Field field;
    std::vector<std::uint8_t> rec;
    RecordLayout layout;
    OneField(char type, int length, int decimals = 0) {
        field.name = "F";
        field.type = type;
        field.length = static_cast<std::uint16_t>(length);
        field.decimals = static_cast<std::uint8_t>(decimals);
        field.offset = 1;
        rec.assign(1 + length, ' ');
    }
    std::string text() const { return std::string(rec.begin() + 1, rec.end()); }
};

TEST(FieldCodec, NumbersFormatAsThePlatformStoresThem) {
    struct Case {
        int width, decimals;
        double value;
        const char* stored;  // "" when the number does not fit: the field keeps its old text
    } cases[] = {
        {10, 2, 50.9, "     50.90"},
        {10, 2, -50.9, "    -50.90"},
        {5, 0, 12345, "12345"},
        {5, 0, -1234, "-1234"},                 // the sign takes a place
        {4, 1, -0.0, " 0.0"},                   // no negative zero
        {8, 3, 1.0006, "   1.001"},             // rounded to the field's decimals
        {12, 2, 999999999.99, "999999999.99"},  // the largest that fits
        {12, 2, -99999999.99, "-99999999.99"},
        {12, 2, 999999999.996, ""},  // rounds up past the width
        {12, 2, 123456789012345.0, ""},
        {12, 2, -999999999.99, ""},
        {6, 0, 1234567, ""},  // never in exponent form
        {3, 0, 123456, ""},
        {20, 4, 1e17, ""},
        {20, 0, 1e19, "10000000000000000000"},
        {8, 2, std::numeric_limits<double>::infinity(), ""},
        {8, 2, std::nan(""), ""},
    };
    for (const Case& c : cases) {
        for (char type : {'N', 'F'}) {
            OneField f(type, c.width, c.decimals);
            std::fill(f.rec.begin() + 1, f.rec.end(), '7');
            const std::string before = f.text();
            Status st = encodeField(f.field, Value::num(c.value), f.rec, f.layout);
            const bool fits = c.stored[0] != 0;
            EXPECT_EQ(st.ok(), fits) << c.value << " " << type;
            if (!fits) {
                EXPECT_EQ(st.number(), err::kNumericOverflow) << c.value;
                EXPECT_EQ(st.error().message, "Numeric overflow. Data was lost.");
                EXPECT_EQ(f.text(), before) << c.value << " " << type;
            } else {
                EXPECT_EQ(f.text(), c.stored) << c.value << " " << type;
            }
        }
    }
}

TEST(FieldCodec, NumberTextMatchesTheCLibrary) {
    std::uint64_t x = 88172645463325252ull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < 200000; ++i) {
        int decimals = static_cast<int>(next() % 6);
        int width = 20;
        double scale = std::pow(10.0, static_cast<double>(next() % 12));
        double d = (static_cast<double>(next() % 2000000) - 1000000.0) / 1000.0 * scale;
        if (i % 7 == 0) d = static_cast<double>(next() % 100000) / 1000.0 + 0.0005;  // near ties
        char want[64];
        int n = std::snprintf(want, sizeof want, "%*.*f", width, decimals, d == 0 ? 0.0 : d);
        if (n != width) continue;  // does not fit: an overflow, tested above
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width));
        ASSERT_TRUE(formatNumber(d, width, decimals, out));
        ASSERT_EQ(std::string(out.begin(), out.end()), std::string(want)) << d << " " << decimals;
    }
}

TEST(FieldCodec, NumericTextParsesDefensively) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"     50.90", true, 50.9}, {"          ", true, 0}, {"  -3", true, -3},
        {"1.2E+5", true, 120000},   {"****", false, 0},      {" 12x4", false, 0},
        {"\0\0\0", true, 0},
    };
    for (const Case& c : cases) {
        double d = -1;
        EXPECT_EQ(parseNumber(c.text, d), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(d, c.value) << c.text;
    }
}

// The fixed-width types as their bytes read, byte for byte.
TEST(FieldCodec, FixedWidthBytesRead) {
    struct Case {
        char type;
        std::vector<std::uint8_t> bytes;
        const char* value;  // describe() of the decoded value
    };
    const Case cases[] = {
        {'L', {'T'}, "L .T."},
        {'L', {'t'}, "L .T."},
        {'L', {'Y'}, "L .T."},
        {'L', {'y'}, "L .T."},
        {'L', {'F'}, "L .F."},
        {'L', {'N'}, "L .F."},
        {'L', {'?'}, "L .F."},
        {'L', {' '}, "L .F."},
        {'I', {0xFE, 0xFF, 0xFF, 0xFF}, "I -2"},
        {'I', {0x00, 0x01, 0x00, 0x00}, "I 256"},
        {'Y', {0x10, 0x27, 0, 0, 0, 0, 0, 0}, "Y 1.0000"},
        {'Y', {0xF0, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Y -1.0000"},
        {'B', {0, 0, 0, 0, 0, 0, 0x04, 0x40}, "N 2.50"},
        {'D', {'2', '0', '0', '1', '0', '3', '0', '5'}, "D 2001-03-05"},
        {'D', {'2', '0', '0', '1', '1', '3', '0', '5'}, "D {}"},  // no 13th month: empty
        {'D', {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "D {}"},
    };
    for (const Case& c : cases) {
        OneField f(c.type, static_cast<int>(c.bytes.size()), c.type == 'B' ? 2 : 0);
        std::copy(c.bytes.begin(), c.bytes.end(), f.rec.begin() + 1);
        EXPECT_EQ(describe(decodeField(f.field, f.rec, f.layout)), c.value)
            << c.type << " " << f.text();
    }
}

TEST(FieldCodec, DateTimeBytesAndRoundingToTheSecond) {
    OneField f('T', 8);
    std::int64_t ms = static_cast<std::int64_t>(julianDay(2001, 3, 5)) * kMsPerDay + 49'530'000;
    ASSERT_TRUE(encodeField(f.field, Value::dateTime(ms), f.rec, f.layout).ok());
    const std::uint8_t expected[] = {0x06, 0x6A, 0x25, 0x00, 0x90, 0xC4, 0xF3, 0x02};
    EXPECT_EQ(0, std::memcmp(f.rec.data() + 1, expected, 8));
    // 08:29:59.999 as the engine stores it reads as 08:30:00.
    std::uint8_t odd[] = {0x06, 0x6A, 0x25, 0x00, 0, 0, 0, 0};
    std::uint32_t t = 30'599'999;
    std::memcpy(odd + 4, &t, 4);
    std::memcpy(f.rec.data() + 1, odd, 8);
    Value v = decodeField(f.field, f.rec, f.layout);
    EXPECT_EQ(v.integer % kMsPerDay, 30'600'000);
    // All zeros is the empty value.
    std::memset(f.rec.data() + 1, 0, 8);
    EXPECT_EQ(decodeField(f.field, f.rec, f.layout).integer, 0);
}

TEST(FieldCodec, TypeChecksAndRanges) {
    OneField c('C', 4);
    EXPECT_EQ(encodeField(c.field, Value::num(1), c.rec, c.layout).number(),
              err::kDataTypeMismatch);
    ASSERT_TRUE(encodeField(c.field, Value::character("abcdef"), c.rec, c.layout).ok());
    EXPECT_EQ(c.text(), "abcd");
    OneField i('I', 4);
    EXPECT_EQ(encodeField(i.field, Value::num(3e9), i.rec, i.layout).number(),
              err::kNumericOverflow);
    OneField l('L', 1);
    EXPECT_EQ(encodeField(l.field, Value::character("T"), l.rec, l.layout).number(),
              err::kDataTypeMismatch);
    OneField d('D', 8);
    EXPECT_EQ(encodeField(d.field, Value::nullOf(ValueType::Date), d.rec, d.layout).number(),
              err::kNullNotAllowed);
    std::memcpy(d.rec.data() + 1, "20011332", 8);  // not a date: reads as empty
    EXPECT_EQ(decodeField(d.field, d.rec, d.layout).integer, 0);
}

TEST(FieldCodec, MemoPointersInBothVariants) {
    OneField newer('M', 4), older('M', 10);
    setMemoBlock(newer.field, newer.rec, newer.layout, 8);
    EXPECT_EQ(newer.rec[1], 8);
    EXPECT_EQ(memoBlock(newer.field, newer.rec, newer.layout), 8u);
    setMemoBlock(older.field, older.rec, older.layout, 8);
    EXPECT_EQ(older.text(), "         8");
    std::memcpy(older.rec.data() + 1, "0000000012", 10);  // zero-padded writers
    EXPECT_EQ(memoBlock(older.field, older.rec, older.layout), 12u);
    std::memcpy(older.rec.data() + 1, "   12abc  ", 10);
    EXPECT_EQ(memoBlock(older.field, older.rec, older.layout), 0u);
}

// The worked example of the null-flag layout: NAME V(10) NULL, CITY C(8) NULL, AGE I.
TEST(FieldCodec, NullFlagsAndVarcharLengths) {
    std::vector<FieldSpec> specs = {
        {"NAME", 'V', 10, 0, true}, {"CITY", 'C', 8, 0, true}, {"AGE", 'I'}};
    Result<Header> h = layoutHeader(specs, CreateOptions{});
    ASSERT_TRUE(h.ok()) << h.error().message;
    ASSERT_TRUE(h->hasNullFlags);
    EXPECT_EQ(h->recordLength, 24);
    EXPECT_EQ(h->fields[0].varLengthBit, 0);
    EXPECT_EQ(h->fields[0].nullBit, 1);
    EXPECT_EQ(h->fields[1].nullBit, 2);
    RecordLayout l{&h->nullFlags, true};
    std::vector<std::uint8_t> rec(24, ' ');
    rec[23] = 0;
    ASSERT_TRUE(encodeField(h->fields[0], Value::character("Bob"), rec, l).ok());
    ASSERT_TRUE(encodeField(h->fields[1], Value::character("Oslo"), rec, l).ok());
    ASSERT_TRUE(encodeField(h->fields[2], Value::int32(42), rec, l).ok());
    EXPECT_EQ(rec[10], 3);     // length byte of the short varchar
    EXPECT_EQ(rec[23], 0x01);  // only NAME's varlength bit
    EXPECT_EQ(fieldText(h->fields[0], rec, l), "Bob");
    ASSERT_TRUE(encodeField(h->fields[0], Value::nullOf(ValueType::Character), rec, l).ok());
    ASSERT_TRUE(encodeField(h->fields[1], Value::nullOf(ValueType::Character), rec, l).ok());
    EXPECT_EQ(rec[23], 0x07);
    EXPECT_TRUE(decodeField(h->fields[0], rec, l).null);
    ASSERT_TRUE(encodeField(h->fields[0], Value::character("Bartholome"), rec, l).ok());
    EXPECT_EQ(rec[23] & 0x03, 0);  // full width: neither null nor short
    EXPECT_EQ(decodeField(h->fields[0], rec, l).text, "Bartholome");
}

}  // namespace
}  // namespace engine::dbf
