// SEEK on an exclusive table allocates nothing once its buffers have grown to size: found
// keys, keys that are missing, near seeks, and a step on in index order after each. Counts every
// operator new of this test program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/base/counting_new.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace engine::index {
namespace {

namespace fs = std::filesystem;

TEST(SeekAllocation, SeeksAllocateNothing) {
    const fs::path dir = fs::temp_directory_path() / ("kindex_alloc_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    constexpr int kRows = 5000;  // a tree of several levels
    {
        auto specs = parseFieldList("ID C(10), NAME C(20)");
        ASSERT_TRUE(specs.ok());
        auto table = Table::create((dir / "t.dbf").string(), *specs);
        ASSERT_TRUE(table.ok());
        char id[16];
        for (int i = 1; i <= kRows; ++i) {
            std::snprintf(id, sizeof id, "K%09d", i * 2);
            ASSERT_TRUE((*table)->appendBlank().ok());
            ASSERT_TRUE((*table)->setValue(0, Value::character(id)).ok());
            ASSERT_TRUE((*table)->setValue(1, Value::character("name" + std::to_string(i))).ok());
        }
        ASSERT_TRUE((*table)->close().ok());
    }
    installIndexSupport();
    Session session;
    session.settings().talk = false;
    UseOptions use;
    use.exclusive = 1;
    auto area = session.use((dir / "t.dbf").string(), use);
    ASSERT_TRUE(area.ok());
    WorkArea& a = **area;
    IndexOnOptions o;
    o.key = "ID";
    o.tag = "ID";
    ASSERT_TRUE(indexOn(a, o).ok());
    // Even ids are there, odd ones are not; every probe's text fits the value's buffer.
    Value probe = Value::character(std::string(10, ' '));
    auto seekAll = [&](int from, int count, std::size_t& found) {
        for (int n = from; n < from + count; ++n) {
            std::snprintf(probe.text.data(), probe.text.size() + 1, "K%09d",
                          static_cast<int>((n * 7919L) % (2 * kRows + 3)));
            ASSERT_TRUE(seek(a, probe).ok());
            found += a.found();
            if (n % 3 == 0 && !a.eof()) {
                ASSERT_TRUE(a.skip(1).ok());
            }
        }
    };
    std::size_t found = 0;
    seekAll(0, 2 * kRows + 3, found);  // every probe once: buffers and the page cache fill
    session.settings().nearSeek = true;
    seekAll(0, 50, found);
    session.settings().nearSeek = false;
    const long before = engine::testing::allocations();
    std::size_t counted = 0;
    seekAll(500, 2000, counted);
    session.settings().nearSeek = true;
    seekAll(2500, 500, counted);
    EXPECT_EQ(engine::testing::allocations() - before, 0);
    EXPECT_GT(counted, 500u);
    EXPECT_LT(counted, 2500u);
    (void)session.closeAll();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace engine::index
