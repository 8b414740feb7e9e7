#include "engine/index/tree_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/index/bytes.h"
#include "engine/index/index_file.h"
#include "engine/index/key_bytes.h"
#include "engine/index/test_util.h"

namespace engine::index {
namespace {

using testing::Entries;
using testing::TempDir;

// Keys of LEN bytes drawn so that shared prefixes, trailing pad, keys of pad alone and keys
// without any pad all occur.
std::string shapedKey(std::mt19937& rng, int len, char pad) {
    std::string s(static_cast<std::size_t>(len), pad);
    int used = std::uniform_int_distribution<int>(0, len)(rng);
    if (rng() % 8 == 0) used = len;
    for (int i = 0; i < used; ++i) s[i] = static_cast<char>("AB\x20\x00Z\xC9"[rng() % 6]);
    return s;
}

struct Shape {
    int keyLength;
    std::uint8_t pad;
    int count;
    std::uint32_t maxRecno;  // record numbers drawn up to this, so entry widths grow mid-leaf
};

// The leaves the packing of one entry after another gives, measured with LeafSizer the way
// every other writer of these files splits them.
std::vector<Entries> referenceLeaves(const Entries& sorted, int k, std::uint8_t pad) {
    std::vector<Entries> leaves(1);
    LeafSizer sizer(k, pad);
    for (const auto& [key, recno] : sorted) {
        const auto* kb = reinterpret_cast<const std::uint8_t*>(key.data());
        if (!sizer.tryAdd(kb, recno, kLeafArea)) {
            leaves.emplace_back();
            sizer.reset();
            sizer.add(kb, recno);
        }
        leaves.back().emplace_back(key, recno);
    }
    return leaves;
}

TEST(TreeBuilder, LeavesAreByteForByteWhatTheLeafEncoderWrites) {
    const Shape shapes[] = {
        {1, 0x20, 3000, 5000},      {8, 0x00, 4000, 0xFFFFFFFF}, {10, 0x20, 6000, 200},
        {30, 0x20, 5000, 1u << 20}, {240, 0x20, 700, 1u << 31},  {30, 0x20, 0, 1},
        {12, 0x00, 1, 1},
    };
    std::mt19937 rng(11);
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(::testing::Message()
                     << "key length " << sh.keyLength << ", " << sh.count << " entries");
        Entries entries;
        for (int i = 0; i < sh.count; ++i) {
            std::uint32_t recno = 1 + rng() % sh.maxRecno;
            entries.emplace_back(shapedKey(rng, sh.keyLength, static_cast<char>(sh.pad)), recno);
        }
        std::sort(entries.begin(), entries.end());
        TempDir dir;
        IndexHeader h;
        h.keyLength = sh.keyLength;
        h.keyExpression = "K";
        auto f = IndexFile::createSingle(dir.file("t.idx"), h, sh.pad, [&](TreeBuilder& b) {
            for (const auto& [key, recno] : entries) {
                KES_RETURN_IF_ERROR(
                    b.add(reinterpret_cast<const std::uint8_t*>(key.data()), recno));
            }
            return Status{};
        });
        ASSERT_TRUE(f.ok()) << f.error().message;
        PageFile& file = (*f)->file();
        // Down the leftmost path to the first leaf, then along the leaves.
        std::vector<std::uint8_t> page(kPageSize);
        std::uint32_t at = (*f)->tag(0).header().root;
        Node node;
        while (true) {
            ASSERT_TRUE(file.read(at, page).ok());
            ASSERT_TRUE(decodeNode(page, sh.keyLength, sh.pad, node, "t.idx").ok());
            if (node.leaf()) break;
            at = node.children.front();
        }
        std::vector<Entries> expected = referenceLeaves(entries, sh.keyLength, sh.pad);
        std::uint32_t left = kNone;
        std::vector<std::uint8_t> want(kPageSize);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NE(at, kNone) << "the leaf chain ends after " << i << " leaves";
            ASSERT_TRUE(file.read(at, page).ok());
            std::uint32_t right = readLe32(&page[node::kRight]);
            std::string keys;
            std::vector<std::uint32_t> recnos;
            for (const auto& [key, recno] : expected[i]) {
                keys += key;
                recnos.push_back(recno);
            }
            std::uint16_t attributes = attr::kLeaf | (expected.size() == 1 ? attr::kRoot : 0);
            ASSERT_TRUE(encodeLeafEntries(
                attributes, left, i + 1 == expected.size() ? kNone : right, sh.keyLength, sh.pad,
                reinterpret_cast<const std::uint8_t*>(keys.data()), recnos.data(),
                static_cast<int>(recnos.size()), want));
            ASSERT_EQ(page, want) << "leaf " << i << " of " << expected.size();
            left = at;
            at = right;
        }
        EXPECT_EQ(at, kNone);
    }
}

// The word-wide scans answer what a byte-by-byte scan does, for every length and position.
TEST(KeyBytes, TrailingPadAndSharedBytesMatchAByteScan) {
    for (int k = 0; k <= 40; ++k) {
        for (int cut = 0; cut <= k; ++cut) {
            // Pad from CUT on; and a second key that leaves the first at CUT.
            std::vector<std::uint8_t> key(static_cast<std::size_t>(k) + 1, 0x20), other;
            for (int i = 0; i < cut; ++i) key[i] = static_cast<std::uint8_t>('A' + i % 7);
            if (cut > 0 && cut % 3 == 0) key[cut / 2] = 0x20;  // pad inside, not at the end
            int trail = 0;
            while (trail < k && key[k - 1 - trail] == 0x20) ++trail;
            ASSERT_EQ(trailingPadBytes(key.data(), k, 0x20), trail) << k << " " << cut;
            other = key;
            if (cut < k) other[cut] ^= 0x40;
            for (int cap = 0; cap <= k; ++cap) {
                int same = 0;
                while (same < cap && key[same] == other[same]) ++same;
                ASSERT_EQ(sharedBytes(key.data(), other.data(), cap), same)
                    << k << " " << cut << " " << cap;
            }
        }
    }
}

// The short copies and fills touch exactly the bytes asked for, at every length.
TEST(KeyBytes, CopiesAndFillsExactlyTheBytesAskedFor) {
    std::vector<std::uint8_t> from(64);
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i + 1);
    for (std::size_t n = 0; n <= 40; ++n) {
        std::vector<std::uint8_t> to(64, 0xEE);
        copyKeyBytes(to.data() + 3, from.data(), n);
        for (std::size_t i = 0; i < to.size(); ++i) {
            bool inside = i >= 3 && i < 3 + n;
            ASSERT_EQ(to[i], inside ? from[i - 3] : 0xEE) << "copy of " << n << " at " << i;
        }
        std::vector<std::uint8_t> filled(64, 0xEE);
        fillKeyBytes(filled.data() + 3, 0x20, n);
        for (std::size_t i = 0; i < filled.size(); ++i) {
            bool inside = i >= 3 && i < 3 + n;
            ASSERT_EQ(filled[i], inside ? 0x20 : 0xEE) << "fill of " << n << " at " << i;
        }
    }
}

}  // namespace
}  // namespace engine::index
