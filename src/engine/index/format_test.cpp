/*
 * Pins the index file format down to single bytes, so that a change to the encoders which still
 * round-trips but alters the file is caught. The key tests compare encoded values with fixed hex
 * strings and check that plain byte order matches value order. The leaf tests share the three keys
 * of threeKeys: one encodes them, one decodes a differently packed page with the same content, and
 * one spoils a good page to see it refused. The header test writes and parses back one header,
 * then damages its key length.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/index/index_header.h"
#include "engine/index/key_encoding.h"
#include "engine/index/node.h"

namespace engine::index {
namespace {

// Writes two upper-case digits per byte with single spaces between and none at the end, so the
// bytes BF F8 give "BF F8". Expected strings must follow that form exactly.
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST(KeyEncoding, NumbersDatesAndCurrencyMatchTheFileBytes) {
    struct Case {
        Value v;
        KeyType type;
        const char* bytes;
    };
    // The expected bytes are big-endian and adjusted so that memcmp sorts them. 1.5 is 3FF8... as
    // a double and gets its sign bit flipped, giving BFF8...; -1.5 is BFF8... and has all its bits
    // inverted, giving 4007FF... Both zeros must give one key, or equal values would land in
    // different places. Integers and currency only flip the top bit, so -1 becomes 7FFFFFFF.
    const Case cases[] = {
        {Value::num(1.5), KeyType::Number, "BF F8 00 00 00 00 00 00"},
        {Value::num(-1.5), KeyType::Number, "40 07 FF FF FF FF FF FF"},
        {Value::num(0.0), KeyType::Number, "80 00 00 00 00 00 00 00"},
        {Value::num(-0.0), KeyType::Number, "80 00 00 00 00 00 00 00"},
        {Value::num(100), KeyType::Number, "C0 59 00 00 00 00 00 00"},
        {Value::num(11), KeyType::Number, "C0 26 00 00 00 00 00 00"},
        {Value::int32(1), KeyType::Integer, "80 00 00 01"},
        {Value::int32(-1), KeyType::Integer, "7F FF FF FF"},
        {Value::int32(2147483647), KeyType::Integer, "FF FF FF FF"},
        {Value::int32(-2147483647), KeyType::Integer, "00 00 00 01"},
        {Value::currency(123456), KeyType::Currency, "80 00 00 00 00 01 E2 40"},
        {Value::currency(-10000), KeyType::Currency, "7F FF FF FF FF FF D8 F0"},
        {Value::date(2451974), KeyType::Date, "C1 42 B5 03 00 00 00 00"},
        {Value::date(0), KeyType::Date, "80 00 00 00 00 00 00 00"},
        {Value::dateTime(2451974LL * 86400000 + 49530000), KeyType::DateTime,
         "C1 42 B5 03 49 60 B6 0B"},
        // The engine's formula, not the naive sum, at 00:00:04.
        {Value::dateTime(2451974LL * 86400000 + 4000), KeyType::DateTime,
         "C1 42 B5 03 00 01 84 5C"},
        // Milliseconds round to the nearest second.
        {Value::dateTime(2451974LL * 86400000 + 3500), KeyType::DateTime,
         "C1 42 B5 03 00 01 84 5C"},
        {Value::dateTime(0), KeyType::DateTime, "80 00 00 00 00 00 00 00"},
        {Value::logical(true), KeyType::Logical, "54"},
        {Value::logical(false), KeyType::Logical, "46"},
    };
    for (const Case& c : cases) {
        // The buffer takes its size from the key type, so the comparison below also checks the
        // key's width.
        std::vector<std::uint8_t> out(fixedKeyLength(c.type));
        ASSERT_TRUE(encodeValue(c.v, c.type, false, out)) << describe(c.v);
        EXPECT_EQ(hex(out.data(), out.size()), c.bytes) << describe(c.v);
    }
}

TEST(KeyEncoding, OrderOfEncodedNumbersFollowsTheValues) {
    // Must stay in strictly ascending order, since each key is compared with the one before it.
    // The negative values matter most: their raw double bits grow as the value falls.
    const double values[] = {-1e300, -12345.5, -1, -0.25, 0, 1e-300, 0.25, 1, 2, 99999.75, 1e300};
    std::vector<std::array<std::uint8_t, 8>> keys;
    for (double v : values) {
        std::array<std::uint8_t, 8> k{};
        encodeDouble(v, k.data());
        EXPECT_EQ(decodeDouble(k.data()), v == 0 ? 0.0 : v);
        keys.push_back(k);
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        EXPECT_LT(std::memcmp(keys[i - 1].data(), keys[i].data(), 8), 0) << values[i];
    }
}

TEST(KeyEncoding, NullableKeysCarryAPrefixAndNullSortsFirst) {
    // Five bytes are one prefix byte and four of text, so "AB" is padded with two blanks.
    std::vector<std::uint8_t> ab(5), null(5), zeros(5);
    ASSERT_TRUE(encodeValue(Value::character("AB"), KeyType::Character, true, ab));
    EXPECT_EQ(hex(ab.data(), 5), "80 41 42 20 20");
    ASSERT_TRUE(encodeValue(Value::nullOf(ValueType::Character), KeyType::Character, true, null));
    EXPECT_EQ(hex(null.data(), 5), "00 00 00 00 00");
    // Four NUL characters are the lowest text there is; only the 80 prefix keeps this key apart
    // from null and after it.
    ASSERT_TRUE(
        encodeValue(Value::character(std::string(4, '\0')), KeyType::Character, true, zeros));
    EXPECT_EQ(hex(zeros.data(), 5), "80 00 00 00 00");
    // A null cannot go into a key without the prefix; a wrong type is refused.
    std::vector<std::uint8_t> plain(4);
    EXPECT_FALSE(
        encodeValue(Value::nullOf(ValueType::Character), KeyType::Character, false, plain));
    std::vector<std::uint8_t> num(8);
    EXPECT_FALSE(encodeValue(Value::character("1"), KeyType::Number, false, num));
}

// The keys are in ascending order, as a leaf holds them, while the record numbers 2, 1, 3 are not,
// so a mix-up between the two shows.
Node threeKeys() {
    Node n;
    n.attributes = attr::kRoot | attr::kLeaf;
    n.keyLength = 8;
    for (auto [k, r] : {std::pair{"SMALL   ", 2u}, {"SMITH   ", 1u}, {"SMITHSON", 3u}}) {
        // Copies exactly 8 characters and leaves out the literal's NUL. Keys lie end to end, so
        // key i starts at i * 8.
        n.keys.insert(n.keys.end(), k, k + 8);
        n.recnos.push_back(r);
    }
    return n;
}

TEST(LeafNode, WorkedExampleEncodesToTheDocumentedBytes) {
    std::vector<std::uint8_t> page(kPageSize);
    ASSERT_TRUE(encodeLeaf(threeKeys(), 0x20, page));
    EXPECT_EQ(hex(&page[0], 12), "03 00 03 00 FF FF FF FF FF FF FF FF");
    EXPECT_EQ(hex(&page[12], 12), "D7 01 FF 00 00 00 0F 0F 08 04 04 02");
    EXPECT_EQ(hex(&page[24], 6), "02 30 01 32 03 05");
    // Key text is packed against the end of the page, last key first, without what a key shares
    // with its predecessor and without trailing blanks. SMALL is stored whole, SMITH shares "SM"
    // and leaves "ITH", and SMITHSON shares "SMITH" and leaves "SON": 11 bytes, from 501 to 511.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&page[501]), 11), "SONITHSMALL");

    Node back;
    // The trimmed blanks have to come back on decoding, which is why the fill byte 0x20 is passed
    // here as well.
    ASSERT_TRUE(decodeNode(page, 8, 0x20, back, "x.cdx").ok());
    Node want = threeKeys();
    EXPECT_EQ(back.keys, want.keys);
    EXPECT_EQ(back.recnos, want.recnos);
}

// The page is laid out by hand because encodeLeaf packs these keys into 2-byte entries. The
// decoder must therefore take the widths from the page and not assume its own writer's choice.
TEST(LeafNode, ThreeByteEntriesOfOtherWritersDecode) {
    // The same keys as another writer lays them out: 3-byte entries, 16 record bits.
    std::vector<std::uint8_t> page(kPageSize, 0);
    const std::uint8_t head[] = {0x03, 0,    3,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xD4, 0x01, 0xFF, 0xFF, 0,    0,    0x0F, 0x0F, 16,   4,
                                 4,    3,    0x02, 0x00, 0x30, 0x01, 0x00, 0x32, 0x03, 0x00, 0x05};
    std::memcpy(page.data(), head, sizeof head);
    std::memcpy(&page[501], "SONITHSMALL", 11);
    Node back;
    ASSERT_TRUE(decodeNode(page, 8, 0x20, back, "x.cdx").ok());
    EXPECT_EQ(back.keys, threeKeys().keys);
    EXPECT_EQ(back.recnos, threeKeys().recnos);
}

TEST(LeafNode, CorruptCountsAndLengthsAreErrors) {
    std::vector<std::uint8_t> good(kPageSize);
    ASSERT_TRUE(encodeLeaf(threeKeys(), 0x20, good));
    struct Case {
        const char* what;
        int offset;
        std::uint8_t value;
    };
    // Each case spoils one field of a page that is otherwise valid. With 30 record bits, for
    // example, an entry would need 30 + 4 + 4 = 38 bits but has only 16.
    const Case cases[] = {
        {"key count too large", 2, 0xF0},
        {"zero entry width", 23, 0},
        {"entry width too large", 23, 9},
        {"bit widths beyond the entry", 20, 30},
        {"trailing count beyond the key", 25, 0xF0},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so that one case's damage cannot cause the next one's error.
        auto page = good;
        page[c.offset] = c.value;
        // The count is two bytes, low byte first, so this makes it 0x01F0, or 496. At two bytes
        // each those entries would need 992 bytes, more than the page holds, whereas 240 of them
        // would still fit.
        if (std::string(c.what) == "key count too large") page[3] = 0x01;
        Node n;
        Status s = decodeNode(page, 8, 0x20, n, "x.cdx");
        EXPECT_FALSE(s.ok()) << c.what;
        if (!s.ok()) {
            EXPECT_EQ(s.number(), err::kIndexMismatch) << c.what;
        }
    }
}

TEST(IndexHeader, RoundTripsExpressionsAndOptions) {
    IndexHeader h;
    h.root = 0x1400;
    h.keyLength = 40;
    h.options = option::kCompact | option::kCompound | option::kHasFor | option::kUnique;
    h.descending = true;
    h.keyExpression = "UPPER(last)+first";
    h.forExpression = "!DELETED()";
    auto bytes = serializeHeader(h);
    // FOR text follows the key text and its NUL.
    EXPECT_EQ(bytes[504], h.keyExpression.size() + 1);
    // Both stored lengths count the closing NUL: the key text has 17 characters and gives 18, the
    // FOR text has 10 and gives 11.
    EXPECT_EQ(bytes[506], h.forExpression.size() + 1);
    auto back = parseHeader(bytes, "t.cdx");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->root, 0x1400u);
    EXPECT_EQ(back->keyLength, 40);
    EXPECT_EQ(back->options, h.options);
    EXPECT_TRUE(back->descending);
    EXPECT_EQ(back->keyExpression, h.keyExpression);
    EXPECT_EQ(back->forExpression, h.forExpression);
    EXPECT_TRUE(back->machine());

    // The same bytes parsed well a moment ago, so the refusal can only come from the new length.
    // Changing the low byte is enough, as the high byte of 40 is zero.
    bytes[12] = 0xF5;  // key length 245
    EXPECT_FALSE(parseHeader(bytes, "t.cdx").ok());
}

}  // namespace
}  // namespace engine::index
