// Keys of UPPER() follow the table's code page, as the letter functions do.
#include <gtest/gtest.h>

#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

using testing::IndexedTable;

TEST_F(IndexedTable, UpperKeysFollowTheTablesCodePage) {
    const struct {
        int codepage;
        std::vector<const char*> names;  // UTF-8
        std::vector<std::uint32_t> order;
        const char* sought;
        std::uint32_t found;
    } cases[] = {
        // 1250: ł, ź and š have their capitals at other bytes than 1252's.
        {1250, {"łódź", "Łaba", "šibenik", "Zadar"}, {4, 3, 2, 1}, "ŁÓDŹ", 1},
        // 1251: ё, ч and я are where 1252 has letters without capitals or none.
        {1251, {"чай", "ёж", "Яков", "яма"}, {2, 1, 3, 4}, "ЯМА", 4},
        {1251, {"чай", "ёж", "Яков", "яма"}, {2, 1, 3, 4}, "ЧАЙ", 1},
        {866, {"жук", "Ёж", "аист"}, {3, 1, 2}, "ЁЖ", 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sought);
        const std::string file = "cp" + std::to_string(++n) + ".dbf";
        auto specs = parseFieldList("NAME C(12)");
        ASSERT_TRUE(specs.ok());
        CreateOptions options;
        options.codepageMark = markOfCodepage(c.codepage);
        auto made = Table::create(m_dir.file(file), *specs, options);
        ASSERT_TRUE(made.ok()) << made.error().message;
        for (const char* name : c.names) {
            ok((*made)->appendBlank());
            ok((*made)->setTextValue(0, Value::character(name)));
        }
        ok((*made)->close());
        WorkArea& a = open(file, n);
        ok(indexOn(a, tag("UPPER(NAME)", "UNAME")));
        EXPECT_EQ(walk(a), c.order);
        auto key = text::fromUtf8(c.sought, c.codepage);
        ASSERT_TRUE(key.ok());
        ok(seek(a, Value::character(*key)));
        EXPECT_TRUE(a.found());
        EXPECT_EQ(a.recno(), c.found);
        auto shown = a.table().textValue(0);
        ASSERT_TRUE(shown.ok());
        EXPECT_EQ(shown->text.substr(0, std::string(c.names[c.found - 1]).size()),
                  c.names[c.found - 1]);
    }
}

}  // namespace
}  // namespace engine::index
