#include "engine/index/key_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/test_util.h"

namespace engine::index {
namespace {

using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

enum class Shape {
    Random,
    FewDistinct,
    AllEqual,
    Descending,
    LongSharedPrefix,
    TrailingPad,
    LessSharedWithTheFirst,
    Ascending,
    AscendingButTheLast,
    AscendingThenRandom,
    EightBytesAfterAPrefix
};

// N entries of LEN-byte keys in SHAPE, with the record numbers handed out in shuffled order so
// that ties must be broken by record number, not by arrival. PAD is the keys' pad byte.
Entries makeEntries(Shape shape, int len, std::size_t n, std::mt19937& rng, char pad) {
    Entries out;
    out.reserve(n);
    std::vector<std::uint32_t> recnos(n);
    std::iota(recnos.begin(), recnos.end(), 1u);
    std::shuffle(recnos.begin(), recnos.end(), rng);
    for (std::size_t i = 0; i < n; ++i) {
        std::string k(static_cast<std::size_t>(len), '\0');
        switch (shape) {
            case Shape::Random:
                for (char& c : k) c = static_cast<char>(rng() & 0xff);
                break;
            case Shape::FewDistinct:
                for (char& c : k) c = static_cast<char>("\x00\x7f\x80\xff"[rng() % 4]);
                if (len > 3) std::fill(k.begin() + 3, k.end(), 'x');
                break;
            case Shape::AllEqual:
                std::fill(k.begin(), k.end(), ' ');
                break;
            case Shape::Descending:
                for (int b = 0; b < len && b < 4; ++b) {
                    k[static_cast<std::size_t>(len - 1 - b)] =
                        static_cast<char>(((n - i) >> (8 * b)) & 0xff);
                }
                break;
            case Shape::LongSharedPrefix:
                std::fill(k.begin(), k.end(), 'C');
                k.back() = static_cast<char>('A' + rng() % 5);
                if (len > 9) k[9] = static_cast<char>('0' + rng() % 3);
                break;
            case Shape::Ascending:
            case Shape::AscendingButTheLast:
            case Shape::AscendingThenRandom: {
                // In order as they arrive, or so until the last one, which belongs first, or
                // in order for the first half only.
                std::size_t v = shape == Shape::AscendingButTheLast && i + 1 == n ? 0 : i + 1;
                if (shape == Shape::AscendingThenRandom && i >= n / 2) v = rng() % (n + 1);
                for (int b = 0; b < len && b < 4; ++b) {
                    k[static_cast<std::size_t>(len - 1 - b)] =
                        static_cast<char>((v >> (8 * b)) & 0xff);
                }
                break;
            }
            case Shape::EightBytesAfterAPrefix:
                // Keys that differ only in the 8 bytes after the prefix they share, then pad.
                std::fill(k.begin(), k.end(), pad);
                for (std::size_t b = 0; b < k.size() && b < 13; ++b) {
                    k[b] = b < 5 ? 'P' : "AZ"[rng() % 2];
                }
                break;
            case Shape::TrailingPad: {
                // Pad inside a key as well as after it.
                std::fill(k.begin(), k.end(), pad);
                std::size_t used = rng() % (static_cast<std::size_t>(len) + 1);
                for (std::size_t b = 0; b < used; ++b) k[b] = "AB\x20\x00"[rng() % 4];
                break;
            }
            case Shape::LessSharedWithTheFirst: {
                // Later keys leave the first key's bytes earlier and earlier, some ending in pad.
                std::fill(k.begin(), k.end(), 'M');
                std::size_t from = static_cast<std::size_t>(len) - 1 - i * len / (n + 1);
                for (std::size_t b = from; b < k.size(); ++b) {
                    k[b] = "AMZ"[rng() % 3];
                    if (rng() % 4 == 0) k[b] = pad;
                }
                break;
            }
        }
        out.emplace_back(std::move(k), recnos[i]);
    }
    return out;
}

TEST(KeySorter, OrdersAsAComparisonSortDoesForEveryShapeAndKeyLength) {
    testing::TempDir dir;
    std::mt19937 rng(11);
    const Shape shapes[] = {Shape::Random,
                            Shape::FewDistinct,
                            Shape::AllEqual,
                            Shape::Descending,
                            Shape::LongSharedPrefix,
                            Shape::TrailingPad,
                            Shape::LessSharedWithTheFirst,
                            Shape::Ascending,
                            Shape::AscendingButTheLast,
                            Shape::AscendingThenRandom,
                            Shape::EightBytesAfterAPrefix};
    for (int len : {1, 4, 8, 9, 10, 16, 30, 100, 240}) {
        for (Shape shape : shapes) {
            for (std::size_t n :
                 {std::size_t{0}, std::size_t{1}, std::size_t{20}, std::size_t{5000}}) {
                const char pad = (len + static_cast<int>(shape)) % 2 == 0 ? ' ' : '\0';
                Entries entries = makeEntries(shape, len, n, rng, pad);
                Entries want = entries;
                std::sort(want.begin(), want.end());
                // The whole set in memory, and a budget small enough that it spills runs.
                std::size_t spillBudget = 64 * KeySorter::entryBytes(len) + 100;
                for (std::size_t budget : {std::size_t{1} << 30, spillBudget}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "len " << len << " shape " << static_cast<int>(shape) << " n "
                                 << n << " budget " << budget);
                    KeySorter sorter(len, static_cast<std::uint8_t>(pad), budget, dir.path());
                    // Memory set aside at once, or grown step by step.
                    if (static_cast<int>(shape) % 2 == 0) sorter.expect(n);
                    for (auto& [k, r] : entries) {
                        ASSERT_TRUE(
                            sorter.add(reinterpret_cast<const std::uint8_t*>(k.data()), r).ok());
                    }
                    Entries got;
                    ASSERT_TRUE(sorter
                                    .finish([&](const std::uint8_t* key, std::uint32_t r) {
                                        got.emplace_back(std::string(key, key + len), r);
                                        return Status{};
                                    })
                                    .ok());
                    ASSERT_EQ(got, want);
                    if (budget == spillBudget && n > 1000) {
                        EXPECT_GT(sorter.runCount(), 1);
                        EXPECT_LE(sorter.peakBytes(), budget);
                    }
                }
            }
        }
    }
}

// Runs of long keys that differ only far in, merged with a last batch of short keys: the merge
// still compares every byte where any run's keys differ.
TEST(KeySorter, RunsOfLongKeysMergeWithALastBatchOfShortOnes) {
    testing::TempDir dir;
    std::mt19937 rng(5);
    Entries entries;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        std::string k(30, ' ');
        std::fill(k.begin(), k.begin() + 12, 'A');
        k[20] = static_cast<char>('a' + rng() % 26);
        entries.emplace_back(k, 0);
    }
    for (std::uint32_t i = 0; i < 400; ++i) entries.emplace_back("AB" + std::string(28, ' '), 0);
    std::vector<std::uint32_t> recnos(entries.size());
    std::iota(recnos.begin(), recnos.end(), 1u);
    std::shuffle(recnos.begin(), recnos.end(), rng);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].second = recnos[i];
    KeySorter sorter(30, 0x20, 64 * KeySorter::entryBytes(30) + 100, dir.path());
    for (auto& [k, r] : entries) {
        ASSERT_TRUE(sorter.add(reinterpret_cast<const std::uint8_t*>(k.data()), r).ok());
    }
    Entries got;
    ASSERT_TRUE(sorter
                    .finish([&](const std::uint8_t* key, std::uint32_t r) {
                        got.emplace_back(std::string(key, key + 30), r);
                        return Status{};
                    })
                    .ok());
    EXPECT_GT(sorter.runCount(), 1);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(got, entries);
}

}  // namespace
}  // namespace engine::index
