// Evaluating a compiled formula record after record allocates nothing once its result has
// grown to size. Counts every operator new of this test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/counting_new.h"
#include "engine/bind/compiled_expr.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::bind {
namespace {

namespace fs = std::filesystem;

// Sweeps all 50 records three times per formula and counts allocations in the third sweep only.
TEST(BindAllocation, FormulasAllocateNothingPerRecord) {
    // The process id keeps test programs that run at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("kbind_alloc_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        // The order of the fields here fixes the indices 0 to 4 passed to setValue() below.
        auto specs = parseFieldList("NAME C(12), SALES N(12,2), SALES5 N(12,2) NULL, BORN D, ID I");
        ASSERT_TRUE(specs.ok());
        auto table = Table::create((dir / "t.dbf").string(), *specs);
        ASSERT_TRUE(table.ok());
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE((*table)->appendBlank().ok());
            ASSERT_TRUE((*table)->setValue(0, Value::character("name" + std::to_string(i))).ok());
            ASSERT_TRUE((*table)->setValue(1, Value::num(100 + i * 7.25, 2)).ok());
            // Every fifth record, starting with the first, gets a null SALES5, so the formulas
            // meet both null and ordinary input within one sweep.
            ASSERT_TRUE(
                (*table)
                    ->setValue(2, i % 5 ? Value::num(90 + i, 2) : Value::nullOf(ValueType::Number))
                    .ok());
            ASSERT_TRUE((*table)->setValue(3, Value::date(2451545 + i)).ok());
            ASSERT_TRUE((*table)->setValue(4, Value::int32(i)).ok());
        }
        // Closed here so that the session below opens the finished file.
        ASSERT_TRUE((*table)->close().ok());
    }
    Session session;
    UseOptions use;
    use.alias = "t";
    use.exclusive = 1;
    auto area = session.use((dir / "t.dbf").string(), use);
    ASSERT_TRUE(area.ok());
    // Together these cover arithmetic, text building, null tests and logical operators, so
    // registers of several kinds are put to use.
    const char* formulas[] = {
        "STR(ROUND(100 * ((t.sales / t.sales5) ^ (1 / 4) - 1), 1), 6, 1)",
        "(t.sales + t.id) * 2 / IIF(t.id = 0, 1, t.id) - t.sales5",
        "UPPER(LEFT(t.name, 4)) + DTOS(t.born) + STR(t.id, 4)",
        "IIF(ISNULL(t.sales5), 'none', ALLTRIM(TRANSFORM(t.sales, '99,999.99')))",
        "t.name = 'name1' AND t.sales > 150 OR BETWEEN(t.id, 10, 20)",
    };
    for (const char* text : formulas) {
        const long beforeCompile = engine::testing::allocations();
        auto compiled = compileFor(session, (*area)->number(), text);
        EXPECT_GT(engine::testing::allocations(), beforeCompile);  // the counter sees allocations
        ASSERT_TRUE(compiled.ok()) << text << ": " << compiled.error().message;
        Value out;
        // Gives the result text its storage before counting starts. The longest text built by
        // concatenation here is 4 + 8 + 4 = 16 bytes, well within the 64.
        out.text.reserve(64);
        // Two warm-up sweeps let every register reach its size.
        for (int sweep = 0; sweep < 3; ++sweep) {
            const long before = engine::testing::allocations();
            for (std::uint32_t r = 1; r <= 50; ++r) {
                ASSERT_TRUE((*area)->go(r).ok());
                ASSERT_TRUE(compiled->evalInto(out).ok()) << text;
            }
            // The counter runs for the whole program, so only the difference over one sweep says
            // anything. That span includes go(), so moving to a record must not allocate either.
            if (sweep == 2) {
                EXPECT_EQ(engine::testing::allocations() - before, 0) << text;
            }
        }
    }
    ASSERT_TRUE(session.closeAll().ok());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace engine::bind
