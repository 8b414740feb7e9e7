// A field's text through the engine's text API: UTF-8 for the caller, the table's code page on
// file.
#include <gtest/gtest.h>

#include "engine/io/test_support.h"
#include "engine/table/table.h"

namespace engine {
namespace {

using testing::TempDir;

std::unique_ptr<Table> make(const std::string& path, std::uint8_t mark) {
    auto specs = parseFieldList("NAME C(8), NOTE M, RAW C(6) NOCPTRANS, N N(3)");
    EXPECT_TRUE(specs.ok());
    CreateOptions options;
    options.codepageMark = mark;
    auto t = Table::create(path, *specs, options);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message);
    return t.ok() ? std::move(*t) : nullptr;
}

std::string stored(const Table& t, int index) {
    std::string s = t.value(index)->text;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(TableText, CallersTextIsStoredInTheTablesCodePageAndComesBackEqual) {
    TempDir dir;
    const struct {
        std::uint8_t mark;
        const char* name;
        std::string bytes;
    } cases[] = {
        {0x03, "Müller €", "M\xFCller \x80"},
        {0xC8, "Łódź",
         "\xA3\xF3"
         "d\x9F"},
        {0xC9, "Жук", "\xC6\xF3\xEA"},
        {0x00, "Café", "Caf\xE9"},  // no mark: the session's code page, 1252
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = make(dir.file("t" + std::to_string(++n) + ".dbf"), c.mark);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->appendBlank().ok());
        ASSERT_TRUE(t->setTextValue(0, Value::character(c.name)).ok());
        ASSERT_TRUE(t->setTextValue(1, Value::character(std::string(c.name) + " memo")).ok());
        EXPECT_EQ(stored(*t, 0), c.bytes);
        EXPECT_EQ(t->value(1)->text, c.bytes + " memo");
        EXPECT_EQ(t->textValue(0)->text.substr(0, std::string(c.name).size()), c.name);
        EXPECT_EQ(t->textValue(1)->text, std::string(c.name) + " memo");
        ASSERT_TRUE(t->close().ok());
    }
}

TEST(TableText, WhatDoesNotFitLeavesTheFieldAsItWas) {
    TempDir dir;
    auto t = make(dir.file("t.dbf"), 0x03);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setTextValue(0, Value::character("Before")).ok());
    Status st = t->setTextValue(0, Value::character("Łódź"));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().number, err::kInvalidArgument);
    EXPECT_EQ(st.error().parameter, "NAME");
    EXPECT_EQ(stored(*t, 0), "Before");
    // Numbers and other types pass as they are.
    EXPECT_TRUE(t->setTextValue(3, Value::num(7)).ok());
    EXPECT_EQ(t->value(3)->number, 7);
}

TEST(TableText, BinaryFlaggedFieldsAreNeverConverted) {
    TempDir dir;
    auto t = make(dir.file("t.dbf"), 0xC9);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fieldCodepage(2), text::kRaw);
    EXPECT_EQ(t->fieldCodepage(0), 1251);
    EXPECT_EQ(t->fieldCodepage(3), text::kRaw);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setTextValue(2, Value::character("\xC3\xA9\x01")).ok());
    EXPECT_EQ(stored(*t, 2), "\xC3\xA9\x01");
    EXPECT_EQ(t->textValue(2)->text.substr(0, 3), "\xC3\xA9\x01");
}

TEST(TableText, ADoubleByteTextCutToItsFieldKeepsWholeCharacters) {
    TempDir dir;
    auto t = make(dir.file("t.dbf"), 0x7B);  // 932
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->appendBlank().ok());
    // Eight bytes hold "a" and three of the characters; half of the fourth is left out.
    ASSERT_TRUE(t->setTextValue(0, Value::character("a日本語テ")).ok());
    EXPECT_EQ(t->textValue(0)->text, "a日本語 ");
}

}  // namespace
}  // namespace engine
