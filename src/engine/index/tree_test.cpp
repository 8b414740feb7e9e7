/*
 * Checks trees, the key sorter and shared file handles against plain sorted models. Most tests
 * build a tag through buildFrom(), then compare walk() or single cursor positions with a sorted
 * vector or set of (key, record) pairs, whose order is the tree's own. Random keys come from
 * generators with fixed seeds, so a failure repeats on the next run. Each test works in its own
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "engine/index/index_file.h"
#include "engine/index/key_sorter.h"
#include "engine/index/test_util.h"

namespace engine::index {
namespace {

using testing::Entries;
using testing::TempDir;
using testing::walk;

std::string randomKey(std::mt19937& rng, int len) {
    // Few distinct prefixes and trailing blanks, so compression and duplicates both occur.
    std::string s(len, ' ');
    // USED can be 0, which gives a key of blanks alone, or LEN, which leaves no trailing blank.
    int used = std::uniform_int_distribution<int>(0, len)(rng);
    for (int i = 0; i < used; ++i) s[i] = static_cast<char>('A' + rng() % 3);
    return s;
}

IndexHeader tagHeader(int keyLength) {
    IndexHeader h;
    h.keyLength = keyLength;
    h.keyExpression = "name";
    return h;
}

// Takes ENTRIES by value and sorts the copy, since the builder needs ascending order; callers that
// compare afterwards must sort their own. Strings compare as unsigned bytes and equal keys by
// record number, as in the tree. The result is the number to pass to tag().
Result<int> buildFrom(IndexFile& f, const std::string& name, int keyLength, Entries entries) {
    std::sort(entries.begin(), entries.end());
    return f.buildTag(name, tagHeader(keyLength), 0x20, [&](TreeBuilder& b) -> Status {
        for (auto& [k, r] : entries) {
            KES_RETURN_IF_ERROR(b.add(reinterpret_cast<const std::uint8_t*>(k.data()), r));
        }
        return {};
    });
}

// The span points into S, so S must live until the call that uses it returns; a temporary in the
// same expression does.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(TagTree, BulkBuildReadsBackInOrderAcrossSeveralLevels) {
    TempDir dir;
    auto f = IndexFile::createCompound(dir.file("t.cdx"));
    ASSERT_TRUE(f.ok());
    std::mt19937 rng(7);
    // Zero entries must still give a readable tree, and 5000 keys of 40 bytes need many leaves
    // with interior nodes above them.
    for (int n : {0, 1, 13, 5000}) {
        Entries entries;
        // Record numbers are unique, so equal keys still have one definite order to compare.
        for (int i = 1; i <= n; ++i) entries.emplace_back(randomKey(rng, 40), i);
        std::string name = "T" + std::to_string(n);
        auto tag = buildFrom(**f, name, 40, entries);
        ASSERT_TRUE(tag.ok()) << tag.error().message;
        std::sort(entries.begin(), entries.end());
        TagTree& tree = (*f)->tag(*tag);
        EXPECT_EQ(walk(tree), entries) << name;
        EXPECT_EQ(walk(tree, true), entries) << name;
    }
    // Reopened from disk: the directory lists the tags in creation order.
    auto again = IndexFile::open(dir.file("t.cdx"), true);
    ASSERT_TRUE(again.ok()) << again.error().message;
    ASSERT_EQ((*again)->tagCount(), 4);
    EXPECT_EQ((*again)->tagName(0), "T0");
    EXPECT_EQ((*again)->tagName(3), "T5000");
    (*again)->tag(3).setPad(0x20);
    EXPECT_EQ(walk((*again)->tag(3)).size(), 5000u);
}

TEST(TagTree, SeeksFindFirstAndLastOfAPrefix) {
    TempDir dir;
    auto f = IndexFile::createCompound(dir.file("s.cdx"));
    ASSERT_TRUE(f.ok());
    Entries entries = {{"ADAMS ", 3}, {"SMITH ", 1}, {"SMITH ", 4}, {"SMYTHE", 2}};
    auto tag = buildFrom(**f, "NAME", 6, entries);
    ASSERT_TRUE(tag.ok());
    TagTree& t = (*f)->tag(*tag);
    Cursor c;
    // A key shorter than 6 bytes is compared on its own length and the record is ignored, so "SM"
    // lands on the first SMITH.
    ASSERT_TRUE(t.seek(c, bytes("SM")).ok());
    ASSERT_TRUE(c.valid());
    EXPECT_EQ(c.recno(), 1u);
    // Both SMITH entries match on 5 bytes and SMYTHE is greater, so the last match is record 4.
    ASSERT_TRUE(t.seekLast(c, bytes("SMITH")).ok());
    ASSERT_TRUE(c.valid());
    EXPECT_EQ(c.recno(), 4u);
    // The greatest entry begins with SMY, which is below SMZ, so nothing is left to find.
    ASSERT_TRUE(t.seek(c, bytes("SMZ")).ok());
    EXPECT_FALSE(c.valid());
    // Even the first entry begins with AD, above AA, so no entry qualifies.
    ASSERT_TRUE(t.seekLast(c, bytes("AA")).ok());
    EXPECT_FALSE(c.valid());
    // At full key length the record number counts: (SMITH, 1) is below (SMITH, 2), so the seek
    // goes on to record 4.
    ASSERT_TRUE(t.seek(c, bytes("SMITH "), 2).ok());
    EXPECT_EQ(c.recno(), 4u);
    EXPECT_TRUE(*t.contains(bytes("SMYTHE")));
    EXPECT_FALSE(*t.contains(bytes("SMYTH ")));
}

// Seeks stop decoding a leaf at the entry they find; the cursor decodes the rest as it moves.
// Keys with blanks inside as well as at the end make the shared-prefix counts stop short of
// what two neighbours really share.
TEST(TagTree, SeeksAndStepsAgreeWithASortedModel) {
    TempDir dir;
    auto f = IndexFile::createCompound(dir.file("q.cdx"));
    ASSERT_TRUE(f.ok());
    std::mt19937 rng(11);
    // Short keys, keys built in two words, and longer ones; record numbers past 16 bits too.
    struct Shape {
        int keyLength;
        // Record numbers are multiples of this, so a random probe record can fall between two
        // entries as well as on one.
        std::uint32_t recnoStep;
    };
    for (const Shape& shape : {Shape{3, 3}, Shape{8, 3}, Shape{12, 70001}, Shape{24, 3}}) {
        const int kLen = shape.keyLength;
        const std::uint32_t recnoStep = shape.recnoStep;
        SCOPED_TRACE("key length " + std::to_string(kLen));
        auto key = [&](int len) {
            std::string s(len, ' ');
            int used = std::uniform_int_distribution<int>(0, len)(rng);
            for (int i = 0; i < used; ++i) s[i] = "AB "[rng() % 3];
            return s;
        };
        Entries entries;
        for (std::uint32_t i = 1; i <= 3000; ++i) entries.emplace_back(key(kLen), i * recnoStep);
        auto tag = buildFrom(**f, "Q" + std::to_string(kLen), kLen, entries);
        ASSERT_TRUE(tag.ok()) << tag.error().message;
        std::sort(entries.begin(), entries.end());
        TagTree& t = (*f)->tag(*tag);
        // The whole tree is compared first, so that a later mismatch points at the seeks and steps
        // rather than the build.
        ASSERT_EQ(walk(t), entries);
        // The order seek() must follow: the first k.size() bytes decide, and the record number
        // breaks a tie when K has the full key length.
        auto below = [&](const std::pair<std::string, std::uint32_t>& e, const std::string& k,
                         std::uint32_t r) {
            int c = e.first.compare(0, k.size(), k);
            return c < 0 || (c == 0 && static_cast<int>(k.size()) == kLen && e.second < r);
        };
        Cursor c;
        for (int probe = 0; probe < 1000; ++probe) {
            // The probe is cut to 0 up to kLen bytes. Cut to 0 it equals every entry, so seek()
            // must give the first and seekLast() the last.
            std::string k = key(kLen).substr(0, rng() % (kLen + 1));
            std::uint32_t r = static_cast<std::uint32_t>(rng() % (3001 * recnoStep));
            SCOPED_TRACE("probe '" + k + "' record " + std::to_string(r));
            std::size_t at = 0;
            while (at < entries.size() && below(entries[at], k, r)) ++at;
            ASSERT_TRUE(t.seek(c, bytes(k), r).ok());
            ASSERT_EQ(c.valid(), at < entries.size());
            if (c.valid()) {
                EXPECT_EQ(std::string(c.key().begin(), c.key().end()), entries[at].first);
                EXPECT_EQ(c.recno(), entries[at].second);
                // Forward over the entries the seek left undecoded, then back again.
                std::size_t i = at;
                for (int step = 0; step < 40 && c.valid(); ++step, ++i) {
                    ASSERT_LT(i, entries.size());
                    ASSERT_EQ(std::string(c.key().begin(), c.key().end()), entries[i].first);
                    ASSERT_EQ(c.recno(), entries[i].second);
                    ASSERT_TRUE(t.next(c).ok());
                }
                // The walk may end early only by running off the last entry, not by losing entries
                // on the way.
                if (!c.valid()) {
                    ASSERT_EQ(i, entries.size());
                }
                // The forward steps moved the cursor, so it is placed again; going back now starts
                // from a freshly sought leaf.
                ASSERT_TRUE(t.seek(c, bytes(k), r).ok());
                // Steps back over at most four entries: from AT = 10 it checks 9, 8, 7 and 6. When
                // AT is 0 the first test fails and the loop does not run.
                for (std::size_t j = at; j-- > 0 && j + 5 > at;) {
                    ASSERT_TRUE(t.prev(c).ok());
                    ASSERT_TRUE(c.valid());
                    ASSERT_EQ(c.recno(), entries[j].second);
                }
            }
            // The last entry whose first bytes are at most K.
            std::size_t last = entries.size();
            while (last > 0 && entries[last - 1].first.compare(0, k.size(), k) > 0) --last;
            ASSERT_TRUE(t.seekLast(c, bytes(k)).ok());
            ASSERT_EQ(c.valid(), last > 0);
            if (c.valid()) {
                EXPECT_EQ(c.recno(), entries[last - 1].second);
            }
        }
    }
}

// Applies each change to the tree and to a std::set, then compares the two in full from time to
// time. Both must change together, or every later comparison fails.
TEST(TagTree, RandomInsertsAndDeletesMatchASortedModel) {
    TempDir dir;
    auto f = IndexFile::createCompound(dir.file("m.cdx"));
    ASSERT_TRUE(f.ok());
    auto tag = buildFrom(**f, "M", 24, {});
    ASSERT_TRUE(tag.ok());
    TagTree& t = (*f)->tag(*tag);
    std::set<std::pair<std::string, std::uint32_t>> model;
    std::mt19937 rng(42);
    std::uint32_t nextRec = 1;
    for (int step = 0; step < 6000; ++step) {
        // The first 4000 steps insert about 70 times in 100 and grow the tree to some 1600
        // entries; the rest insert about 20 in 100 and shrink it to around 400, so splits and
        // unlinked nodes both get exercised.
        bool insert = model.empty() || rng() % 100 < (step < 4000 ? 70 : 20);
        if (insert) {
            std::string k = randomKey(rng, 24);
            // Record numbers beyond 16 bits force wider leaf entries.
            std::uint32_t r = nextRec++ * (step % 7 == 0 ? 40000u : 1u);
            if (model.count({k, r})) continue;
            Status s = t.insert(bytes(k), r);
            ASSERT_TRUE(s.ok()) << s.error().message;
            model.insert({k, r});
        } else {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            // The span points into the string held by the set, so the tree's removal must come
            // before the erase.
            Status s = t.remove(bytes(it->first), it->second);
            ASSERT_TRUE(s.ok()) << s.error().message;
            model.erase(it);
        }
        if (step % 500 == 0 || step == 5999) {
            Entries want(model.begin(), model.end());
            ASSERT_EQ(walk(t), want) << "step " << step;
            // Leaves are linked both ways, and a split or unlink that mended one direction alone
            // would show up in just one of the two walks.
            ASSERT_EQ(walk(t, true), want) << "step " << step;
        }
    }
    // Deleting what is not there is the index-mismatch error.
    Status missing = t.remove(bytes(std::string(24, 'Z')), 1);
    EXPECT_EQ(missing.number(), err::kIndexMismatch);
    // Empties the tree from its smallest entry up; the emptied tree must then walk as empty and
    // accept a new insert.
    while (!model.empty()) {
        ASSERT_TRUE(t.remove(bytes(model.begin()->first), model.begin()->second).ok());
        model.erase(model.begin());
    }
    EXPECT_TRUE(walk(t).empty());
    ASSERT_TRUE(t.insert(bytes(std::string(24, 'Q')), 9).ok());
    EXPECT_EQ(walk(t).size(), 1u);
}

// Sorts the same entries under two memory budgets. 20000 entries of 12 key bytes and a 4-byte
// record number come to 320000 bytes, well under the first budget and far over the second, 65536.
TEST(KeySorter, SpilledRunsMergeToTheSameOrderAsOneSort) {
    TempDir dir;
    std::mt19937 rng(3);
    Entries entries;
    for (std::uint32_t i = 1; i <= 20000; ++i) entries.emplace_back(randomKey(rng, 12), i);
    for (std::size_t budget : {std::size_t{1} << 30, std::size_t{64} * 1024}) {
        KeySorter sorter(12, 0x20, budget, dir.path());
        for (auto& [k, r] : entries) {
            ASSERT_TRUE(sorter.add(reinterpret_cast<const std::uint8_t*>(k.data()), r).ok());
        }
        Entries got;
        ASSERT_TRUE(sorter
                        .finish([&](const std::uint8_t* key, std::uint32_t r) {
                            // Keys arrive as bare bytes without a terminator, so the length of 12
                            // is given and the bytes are copied into the result.
                            got.emplace_back(std::string(key, key + 12), r);
                            return Status{};
                        })
                        .ok());
        Entries want = entries;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << budget;
        // True for the small budget alone: more than one run shows that the merge really took
        // place, and the peak shows that the limit was kept.
        if (budget < 100000) {
            EXPECT_GT(sorter.runCount(), 1);
            EXPECT_LE(sorter.peakBytes(), budget);
        }
    }
}

}  // namespace
}  // namespace engine::index

namespace engine::index {
namespace {

// Crossing the same leaf boundary back and forth is no loop, however often it happens.
TEST(TagTree, CursorCrossesALeafBoundaryAnyNumberOfTimes) {
    testing::TempDir dir;
    auto f = IndexFile::createCompound(dir.file("b.cdx"));
    ASSERT_TRUE(f.ok());
    testing::Entries entries;
    // All keys are equal, so the record number alone carries the order across the leaf boundary.
    for (std::uint32_t i = 1; i <= 400; ++i) entries.emplace_back(std::string(20, 'K'), i);
    IndexHeader h;
    h.keyLength = 20;
    h.keyExpression = "k";
    auto tag = (*f)->buildTag("B", h, 0x20, [&](TreeBuilder& b) -> Status {
        for (auto& [k, r] : entries) {
            KES_RETURN_IF_ERROR(b.add(reinterpret_cast<const std::uint8_t*>(k.data()), r));
        }
        return {};
    });
    ASSERT_TRUE(tag.ok());
    TagTree& t = (*f)->tag(*tag);
    Cursor c;
    ASSERT_TRUE(t.first(c).ok());
    std::uint32_t firstPage = c.page;
    while (c.valid() && c.page == firstPage) ASSERT_TRUE(t.next(c).ok());
    // The loop also ends when the entries run out; a valid cursor here shows that a second leaf
    // exists and that the cursor is on its first entry.
    ASSERT_TRUE(c.valid());
    std::uint32_t across = c.recno();
    for (int i = 0; i < 5000; ++i) {
        // Each round goes to the last entry of the first leaf and returns, 10000 crossings in all.
        // The order check compares with the edge of the leaf just left, so going back over old
        // ground must not fail.
        ASSERT_TRUE(t.prev(c).ok());
        ASSERT_TRUE(t.next(c).ok());
    }
    EXPECT_EQ(c.recno(), across);
}

}  // namespace
}  // namespace engine::index

namespace engine::index {
namespace {

// Two handles of one file in a process: what one writes, the other notices and reads.
TEST(PageFile, HandlesOfOneFileNoticeEachOthersWrites) {
    testing::TempDir dir;
    auto a = IndexFile::createCompound(dir.file("h.cdx"));
    ASSERT_TRUE(a.ok());
    IndexHeader h;
    h.keyLength = 4;
    h.keyExpression = "k";
    ASSERT_TRUE((*a)->buildTag("K", h, 0x20, [](TreeBuilder&) { return Status{}; }).ok());
    auto b = IndexFile::open(dir.file("h.cdx"), false);
    ASSERT_TRUE(b.ok());
    (*b)->tag(0).setPad(0x20);
    // Handle b reads the tree while it is still empty, so the later walk shows whether it picks up
    // what a wrote after that.
    EXPECT_TRUE(testing::walk((*b)->tag(0)).empty());
    EXPECT_FALSE((*b)->file().takeChangeByOtherHandle());
    const std::uint8_t key[4] = {'A', 'B', 'C', 'D'};
    // The array is exactly the key length, 4 bytes, with no terminator to be taken for part of the
    // key.
    ASSERT_TRUE((*a)->tag(0).insert(key, 7).ok());
    ASSERT_TRUE((*b)->file().takeChangeByOtherHandle());
    ASSERT_TRUE((*b)->reload().ok());
    auto entries = testing::walk((*b)->tag(0));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second, 7u);
    // Taking the change above used it up, and reloading and walking must not raise it again.
    EXPECT_FALSE((*b)->file().takeChangeByOtherHandle());
}

}  // namespace
}  // namespace engine::index
