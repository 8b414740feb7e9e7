// The page cache: lookups, giving up pages in turn when full, forgetting and clearing.
#include "engine/index/page_cache.h"

#include <gtest/gtest.h>

#include <cstring>

namespace engine::index {
namespace {

std::uint8_t* put(PageCache& c, std::uint32_t n) {
    std::uint8_t* p = c.insert(n);
    std::memset(p, static_cast<int>(n & 0xFF), 512);
    return p;
}

TEST(PageCache, KeepsAtMostItsPagesAndGivesThemUpInTurn) {
    PageCache c(3);
    EXPECT_EQ(c.find(0), nullptr);
    EXPECT_EQ(c.find(100000), nullptr);  // beyond anything seen
    std::uint8_t* p7 = put(c, 7);
    put(c, 2);
    put(c, 9);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c.find(7), p7);
    EXPECT_EQ(c.find(2)[511], 2);
    // Full: the oldest frame goes first, then the next.
    put(c, 40);
    EXPECT_EQ(c.find(7), nullptr);
    EXPECT_EQ(c.find(40)[0], 40);
    EXPECT_EQ(c.find(9)[0], 9);
    put(c, 41);
    EXPECT_EQ(c.find(2), nullptr);
    EXPECT_EQ(c.size(), 3u);
}

TEST(PageCache, ErasedAndClearedPagesAreGoneAndFramesAreReused) {
    PageCache c(2);
    put(c, 1);
    put(c, 5);
    c.erase(5);
    c.erase(5);   // twice is harmless
    c.erase(77);  // never cached
    EXPECT_EQ(c.find(5), nullptr);
    EXPECT_EQ(c.size(), 1u);
    put(c, 6);  // the turns reach the hole as well
    put(c, 8);
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c.find(6)[0], 6);
    EXPECT_EQ(c.find(8)[0], 8);
    c.clear();
    EXPECT_EQ(c.size(), 0u);
    for (std::uint32_t n : {1u, 5u, 6u, 8u}) EXPECT_EQ(c.find(n), nullptr) << n;
    // Chunks outlive a clear, so a slot handed out again is still valid memory.
    for (std::uint32_t n = 0; n < 600; ++n) put(c, n);
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c.find(599)[0], static_cast<std::uint8_t>(599 & 0xFF));
}

// A cache that grows keeps what it holds and gives up frames in turn again once full.
TEST(PageCache, GrowingKeepsItsPagesAndItsTurns) {
    PageCache c(2);
    put(c, 1);
    put(c, 2);
    put(c, 3);    // gives up 1
    c.growTo(1);  // never shrinks
    EXPECT_EQ(c.capacity(), 2u);
    c.growTo(4);
    put(c, 4);
    put(c, 5);
    EXPECT_EQ(c.size(), 4u);
    for (std::uint32_t n : {3u, 2u, 4u, 5u}) EXPECT_EQ(c.find(n)[0], n) << n;
    EXPECT_EQ(c.find(1), nullptr);
    // Full again: the turn goes on from where it stood, page 2's frame, then the new ones.
    put(c, 6);
    EXPECT_EQ(c.find(2), nullptr);
    put(c, 7);
    EXPECT_EQ(c.find(4), nullptr);
    put(c, 8);
    EXPECT_EQ(c.find(5), nullptr);
    EXPECT_EQ(c.size(), 4u);
    for (std::uint32_t n : {3u, 6u, 7u, 8u}) EXPECT_EQ(c.find(n)[0], n) << n;
}

TEST(PageCache, ManyPagesStayWhereTheyWere) {
    PageCache c(1000);
    std::vector<std::uint8_t*> at;
    for (std::uint32_t n = 0; n < 1000; ++n) at.push_back(put(c, n * 3));
    for (std::uint32_t n = 0; n < 1000; ++n) {
        ASSERT_EQ(c.find(n * 3), at[n]) << n;
        EXPECT_EQ(at[n][100], static_cast<std::uint8_t>((n * 3) & 0xFF));
    }
}

}  // namespace
}  // namespace engine::index
