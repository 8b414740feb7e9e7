/*
 * Tests header layout and parsing on byte images built in memory. Most parse cases start from the
 * small valid table made by validOlder, which is patched at known offsets and parsed again.
 * Rejected patches must give the not-a-table error, while tolerated quirks must come out
 * normalized.
 */
#include "engine/dbf/header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace engine::dbf {
namespace {

// Two descriptors make the header 32 + 64 + 1 = 97 bytes, and the end marker brings the file to
// 98. The record length is 25 and the count 0, so the patch offsets used below depend on this
// shape.
std::vector<std::uint8_t> validOlder() {
    std::vector<FieldSpec> specs = {{"ID", 'N', 4}, {"NAME", 'C', 20}};
    CreateOptions o;
    o.variant = TableVariant::Older;
    Header h = *layoutHeader(specs, o);
    std::vector<std::uint8_t> bytes = serializeHeader(h);
    bytes.push_back(kEofMarker);
    return bytes;
}

TEST(DbfHeader, LayoutOfBothVariants) {
    std::vector<FieldSpec> specs = {{"ID", 'I'}, {"NAME", 'C', 20}, {"BORN", 'D'}};
    Header newer = *layoutHeader(specs, CreateOptions{});
    EXPECT_EQ(newer.version, 0x30);
    EXPECT_EQ(newer.headerLength, 392);
    // 1 deletion mark + 4 + 20 + 8, which also places BORN at 1 + 4 + 20 = 25.
    EXPECT_EQ(newer.recordLength, 33);
    EXPECT_EQ(newer.fields[0].flags, 0x04);  // I fields carry the binary flag
    EXPECT_EQ(newer.fields[2].offset, 25u);
    std::vector<FieldSpec> older = {{"ID", 'N', 4}, {"NAME", 'C', 20}, {"BORN", 'D'}};
    CreateOptions o;
    o.variant = TableVariant::Older;
    Header h = *layoutHeader(older, o);
    EXPECT_EQ(h.version, 0x03);
    EXPECT_EQ(h.headerLength, 129);
    older.push_back({"NOTES", 'M'});
    EXPECT_EQ(layoutHeader(older, o)->version, 0xF5);
    o.variant = TableVariant::DBase;
    EXPECT_EQ(layoutHeader(older, o)->version, 0x83);
    // T is not among the types the older variants accept, so the layout fails.
    EXPECT_FALSE(layoutHeader(std::vector<FieldSpec>{{"X", 'T'}}, CreateOptions{o}).ok());
    // The table has both an autoincrement and a varlength field, and the varlength version byte
    // wins.
    std::vector<FieldSpec> mixed = {{"ID", 'I', 0, 0, false, false, true}, {"V", 'V', 5}};
    EXPECT_EQ(layoutHeader(mixed, CreateOptions{})->version, 0x32);
}

TEST(DbfHeader, BadHeadersAreNotTables) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::vector<std::uint8_t> patch;
        std::size_t truncateTo;  // 0 = keep
    } cases[] = {
        {"header length below 33", 8, {0x10, 0x00}, 0},
        {"header length past the end", 8, {0xFF, 0x7F}, 0},
        {"record length 0", 10, {0x00, 0x00}, 0},
        {"fields longer than the record", 10, {0x05, 0x00}, 0},
        {"record count past the file", 4, {0x10, 0, 0, 0}, 0},
        {"field of length 0", 32 + 16, {0x00}, 0},
        {"file of 10 bytes", 0, {}, 10},
    };
    // Each case starts from fresh bytes, so one patch cannot hide another. A count of 16, for
    // example, needs 97 + 16 * 25 = 497 bytes where the file has 98.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = validOlder();
        if (!c.patch.empty()) std::memcpy(bytes.data() + c.offset, c.patch.data(), c.patch.size());
        if (c.truncateTo) bytes.resize(c.truncateTo);
        Result<Header> h = parseHeader(bytes, bytes.size(), "t.dbf");
        ASSERT_FALSE(h.ok()) << c.what;
        EXPECT_EQ(h.error().number, err::kNotATable) << c.what;
    }
    // The unpatched image must parse; otherwise the rejections above would prove nothing about
    // their patches.
    std::vector<std::uint8_t> bytes = validOlder();
    EXPECT_TRUE(parseHeader(bytes, bytes.size(), "t.dbf").ok());
}

TEST(DbfHeader, ForeignQuirksAreRead) {
    std::vector<std::uint8_t> bytes = validOlder();
    bytes[32 + 18] = 0x0F;                        // junk in the flags byte of an older table
    bytes[32 + 12] = 0x77;                        // wrong displacement
    std::memcpy(bytes.data() + 32, "id\0xy", 5);  // lower case, junk after the NUL
    // Offset 96 is 32 + 2 * 32, the place of the terminator after two descriptors.
    bytes[96] = 0x0A;                             // LF instead of the terminator
    Result<Header> h = parseHeader(bytes, bytes.size(), "t.dbf");
    ASSERT_TRUE(h.ok()) << h.error().message;
    EXPECT_EQ(h->fields[0].name, "ID");
    EXPECT_EQ(h->fields[0].flags, 0);
    // ID is 4 bytes wide, so NAME starts at 1 + 4 despite the wrong displacement.
    EXPECT_EQ(h->fields[1].offset, 5u);
    // A long C field keeps its high length byte in the decimals byte.
    std::vector<FieldSpec> specs = {{"X", 'C', 10}};
    CreateOptions o;
    o.variant = TableVariant::Older;
    Header one = *layoutHeader(specs, o);
    // The length is changed after layout, and the record length must grow with it to 1 + 300 or
    // the parser would find that the fields do not fit. The header length still holds, as there is
    // still one descriptor.
    one.fields[0].length = 300;
    one.recordLength = 301;
    std::vector<std::uint8_t> longC = serializeHeader(one);
    longC.resize(longC.size() + 301, ' ');
    Result<Header> parsed = parseHeader(longC, longC.size(), "t.dbf");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->fields[0].length, 300);
}

}  // namespace
}  // namespace engine::dbf
