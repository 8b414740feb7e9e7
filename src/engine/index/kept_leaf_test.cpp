// A cursor kept from one seek to the next answers from the leaf it holds when the entry sought
// lies there or in the leaf after it. Seeks in key order through a tree that changes between
// them, in this handle and through another handle of the file, must answer as the tree stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "engine/index/index_file.h"
#include "engine/index/test_util.h"

namespace engine::index {
namespace {

using testing::TempDir;
using Entry = std::pair<std::string, std::uint32_t>;

std::string keyOf(int n, int keyLength) {
    char b[16];
    std::snprintf(b, sizeof b, "K%04d", n);
    std::string k(b);
    k.resize(static_cast<std::size_t>(keyLength), ' ');
    return k.substr(0, static_cast<std::size_t>(keyLength));
}

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The first entry of MODEL at or after (KEY, RECNO) (after, when STRICT), comparing the
// first KEY.size() bytes and record numbers only for a whole key.
const Entry* firstFrom(const std::set<Entry>& model, const std::string& key, std::uint32_t recno,
                       bool strict, int keyLength) {
    // Every entry before the first one of KEY's own lies below it.
    for (auto it = model.lower_bound({key, 0}); it != model.end(); ++it) {
        const Entry& e = *it;
        int c = e.first.compare(0, key.size(), key);
        if (c == 0 && static_cast<int>(key.size()) >= keyLength)
            c = e.second < recno ? -1 : (e.second > recno ? 1 : 0);
        if (strict ? c > 0 : c >= 0) return &e;
    }
    return nullptr;
}

TEST(TagTree, KeptLeavesAnswerAsTheTreeStandsThroughChanges) {
    // Keys built byte by byte, in one word and in two.
    for (int keyLength : {5, 7, 10, 20}) {
        SCOPED_TRACE("key length " + std::to_string(keyLength));
        TempDir dir;
        const std::string path = dir.file("k.cdx");
        auto f = IndexFile::createCompound(path);
        ASSERT_TRUE(f.ok());
        std::set<Entry> model;
        // Every third number, some twice: seeks for numbers between find the next key.
        for (int n = 0; n < 3000; n += 3) {
            model.insert({keyOf(n, keyLength), static_cast<std::uint32_t>(n + 1)});
            if (n % 60 == 0) model.insert({keyOf(n, keyLength), static_cast<std::uint32_t>(n + 2)});
        }
        IndexHeader h;
        h.keyLength = keyLength;
        h.keyExpression = "k";
        auto tag = (*f)->buildTag("K", h, 0x20, [&](TreeBuilder& b) -> Status {
            for (const Entry& e : model)
                KES_RETURN_IF_ERROR(
                    b.add(reinterpret_cast<const std::uint8_t*>(e.first.data()), e.second));
            return {};
        });
        ASSERT_TRUE(tag.ok());
        auto other = IndexFile::open(path, false);
        ASSERT_TRUE(other.ok());
        (*other)->tag(0).setPad(0x20);
        std::mt19937 rng(static_cast<unsigned>(keyLength));
        std::uint32_t nextRecno = 10000;
        Cursor c;  // kept from seek to seek, as a tag's seeks keep theirs
        for (int n = 0; n < 3100; ++n) {
            TagTree& t = (*f)->tag(*tag);
            const std::string key = keyOf(n, keyLength);
            SCOPED_TRACE("seek " + std::to_string(n));
            // The whole key, a prefix of it (record numbers do not count), and the last entry
            // at or below it.
            const std::string prefix = key.substr(0, 4);
            struct Probe {
                const std::string& key;
                std::uint32_t recno;
                bool strict;
            };
            for (const Probe& p : {Probe{key, 0, false}, Probe{key, 0xFFFFFFFF, false},
                                   Probe{prefix, 0, false}, Probe{key, 0xFFFFFFFF, true}}) {
                const Entry* want = firstFrom(model, p.key, p.recno, p.strict, keyLength);
                if (p.strict) {
                    // seekLast: the entry before the first one past KEY.
                    ASSERT_TRUE(t.seekLast(c, bytes(p.key)).ok());
                    auto last = want ? model.find(*want) : model.end();
                    if (last == model.begin()) {
                        EXPECT_FALSE(c.valid());
                        continue;
                    }
                    --last;
                    ASSERT_TRUE(c.valid());
                    EXPECT_EQ(std::string(c.key().begin(), c.key().end()), last->first);
                    EXPECT_EQ(c.recno(), last->second);
                    continue;
                }
                ASSERT_TRUE(t.seek(c, bytes(p.key), p.recno).ok());
                ASSERT_EQ(c.valid(), want != nullptr) << p.key << " " << p.recno;
                if (want) {
                    EXPECT_EQ(std::string(c.key().begin(), c.key().end()), want->first);
                    EXPECT_EQ(c.recno(), want->second);
                }
            }
            if (n % 7 != 3) continue;
            // A change next to the key just sought, mostly in the leaf the cursor holds: an
            // insert or a delete here, or an insert through the other handle, which this one
            // notices as the engine's guards do.
            const int near = n + static_cast<int>(rng() % 9) - 4;
            if (near < 0) continue;
            const std::string changed = keyOf(near, keyLength);
            const unsigned what = rng() % 3;
            if (what == 0) {
                ASSERT_TRUE(t.insert(bytes(changed), ++nextRecno).ok());
                model.insert({changed, nextRecno});
            } else if (what == 1) {
                auto it = model.lower_bound({changed, 0});
                if (it == model.end()) continue;
                ASSERT_TRUE(t.remove(bytes(it->first), it->second).ok());
                model.erase(it);
            } else {
                (void)(*other)->file().takeChangeByOtherHandle();
                ASSERT_TRUE((*other)->reload().ok());
                Status s = (*other)->tag(0).insert(bytes(changed), ++nextRecno);
                ASSERT_TRUE(s.ok()) << s.error().message;
                model.insert({changed, nextRecno});
                ASSERT_TRUE((*f)->file().takeChangeByOtherHandle());
                ASSERT_TRUE((*f)->reload().ok());
            }
        }
        EXPECT_EQ(testing::walk((*f)->tag(*tag)), testing::Entries(model.begin(), model.end()));
    }
}

}  // namespace
}  // namespace engine::index
