// An index file closed by its last handle leaves nothing allocated behind: a program that opens
// many files one after another (a batch over a directory, a fuzzer) does not grow. Counts every
// operator new and delete of this test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/counting_new.h"
#include "engine/index/page_file.h"
#include "engine/io/memory_layer.h"

namespace engine::index {
namespace {

TEST(PageFileRelease, ClosingTheLastHandleFreesAllItTook) {
    io::MemoryLayer layer;
    io::ScopedFileLayer scoped(layer);
    constexpr int kFiles = 100;
    std::vector<std::string> paths;
    for (int i = 0; i <= kFiles; ++i) {
        paths.push_back("/mem/t" + std::to_string(i) + ".cdx");
        layer.put(paths.back(), std::vector<std::uint8_t>(1024, 0));
    }
    std::vector<std::uint8_t> page(512);
    auto use = [&](const std::string& path, int handles) {
        std::vector<std::unique_ptr<PageFile>> open;
        for (int h = 0; h < handles; ++h) {
            auto f = PageFile::open(path, PageFile::Mode::Read);
            ASSERT_TRUE(f.ok());
            ASSERT_TRUE((*f)->read(512, page).ok());
            open.push_back(std::move(*f));
        }
    };
    use(paths[0], 1);  // what the process sets up once
    const long before = engine::testing::liveAllocations();
    for (int i = 1; i <= kFiles; ++i) use(paths[i], 1 + i % 3);
    EXPECT_EQ(engine::testing::liveAllocations(), before);
}

}  // namespace
}  // namespace engine::index
