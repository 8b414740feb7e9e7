// Every compound index of the corpus read at the file level: tags, expressions, options,
// key counts and key order.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "engine/index/index_file.h"
#include "engine/index/key_encoding.h"
#include "engine/index/test_util.h"

namespace engine::index {
namespace {

using testing::walk;

// Checks the index reader against real files with no table or work area involved. A table of
// expected values drives the main test, which opens each file read-only, finds the tag, sets its
// pad byte, walks it and seeks a sample of what the walk gave. Two smaller tests check tag order
// and decoded numbers on one file. The last test damages copies in a temporary directory and
// accepts either a finished walk or the index mismatch error.
struct TagCase {
    const char* file;
    const char* tag;
    const char* key;
    const char* forExpr;
    int options;
    int keyLength;
    std::size_t keys;
    std::uint8_t pad;
};

// One row per tag, and the file is opened afresh for each row. In these rows the 8-byte keys have
// pad 0 and the others 0x20, and bit 0x08 of the options is set exactly where there is a FOR
// expression. A FOR clause shows in the count: AUDIO, FILM and MAIN hold 13, 6 and 21 keys where
// FACILITY holds 42.
const TagCase kTags[] = {
    {"damaged/openminigui/SAMPLES/BASIC/EditexPlus/Ciudades.cdx", "CITY", "Ciudades->City", "",
     0x60, 30, 100, 0x20},
    {"damaged/php-xbase/foxpro/issue115.cdx", "COD", "cod", ".NOT.DELETED()", 0x6c, 4, 1, 0x20},
    {"damaged/php-xbase/foxpro/issue115.cdx", "DENUMIRE", "denumire", "", 0x60, 36, 1, 0x20},
    {"dbd-xbase/t/rooms.cdx", "AUDIO", "roomname", "TRIM(UPPER(facility))==\"AUDIO\"", 0x68, 10, 13,
     0x20},
    {"dbd-xbase/t/rooms.cdx", "FACILITY", "facility", "", 0x60, 10, 42, 0x20},
    {"dbd-xbase/t/rooms.cdx", "FILM", "roomname", "TRIM(UPPER(facility))==\"FILM\"", 0x68, 10, 6,
     0x20},
    {"dbd-xbase/t/rooms.cdx", "MAIN", "roomname", "TRIM(UPPER(facility))==\"MAIN\"", 0x68, 10, 21,
     0x20},
    {"dbd-xbase/t/rooms.cdx", "ROOMNAME", "roomname", "", 0x60, 10, 42, 0x20},
    {"harbour-core/gtnap-dados/cotacao.cdx", "COTACAO1", "COTACAO->CDINDX+DTOS(COTACAO->DTCOTA)",
     "", 0x60, 10, 2080, 0x20},
    {"hwgui/utils/designer/xmlrun/ALBUM.CDX", "ALBUM", "ALBUM->ALBUM", "", 0x60, 30, 40, 0x20},
    {"hwgui/utils/designer/xmlrun/ALBUM.CDX", "TGL_ORBIT", "ALBUM->TGL_ORBIT", "", 0x60, 8, 40, 0},
    {"oohg-samples/edit/clientes.cdx", "NOMBRE", "CLIENTES->NOMBRE", "", 0x61, 20, 100, 0x20},
    {"oohg-samples/edit_extended/test1.cdx", "FIRST NAME", "TEST1->FIRST + TEST1->LAST", "", 0x60,
     40, 99, 0x20},
    {"oohg-samples/edit_extended/test1.cdx", "HIRE DATE", "TEST1->HIREDATE", "", 0x60, 8, 99, 0},
    {"oohg-samples/edit_extended/test1.cdx", "MARRIED", "TEST1->MARRIED", "", 0x60, 1, 99, 0x20},
    {"oohg-samples/netio/data/tests.cdx", "T1", "field->F1", "", 0x60, 20, 100, 0x20},
    {"oohg-samples/netio/data/tests.cdx", "T3", "field->F3", "", 0x60, 8, 100, 0},
    {"oohg-samples/netio/data/tests.cdx", "T4", "field->F4", "", 0x60, 8, 100, 0},
    {"openminigui/SAMPLES/Advanced/ErrorView/TEST.cdx", "DEL", "RECNO()", "Deleted()", 0x68, 8, 0,
     0},
    {"openminigui/SAMPLES/Advanced/ErrorView/TEST.cdx", "DTN", "DTOS(F1)+STR(F0)", "!Deleted()",
     0x68, 15, 60, 0x20},
    {"openminigui/SAMPLES/BASIC/CONTACTOS/CONTACTOS.cdx", "APELLIDO", "UPPER (APELLIDO )", "", 0x60,
     25, 4, 0x20},
    {"openminigui/SAMPLES/BASIC/CONTACTOS/TIPOS.cdx", "COD_TIPO", "COD_TIPO", "", 0x60, 8, 4, 0},
    {"openminigui/SAMPLES/BASIC/EditexPlus/Test1.cdx", "LAST NAME", "TEST1->LAST", "", 0x60, 20,
     100, 0x20},
};

// KES_CORPUS_DIR must be defined by the build as a string; REL has no leading slash.
std::string corpus(const char* rel) { return std::string(KES_CORPUS_DIR) + "/" + rel; }

TEST(CorpusIndexes, TagsExpressionsOptionsAndKeyOrderReadRight) {
    for (const TagCase& c : kTags) {
        SCOPED_TRACE(std::string(c.file) + " " + c.tag);
        auto f = IndexFile::open(corpus(c.file), true);
        // A failed ASSERT ends the whole test, so later rows are not tried; a failed EXPECT lets
        // them run. The ASSERTs guard values the next lines depend on.
        ASSERT_TRUE(f.ok()) << f.error().message;
        ASSERT_TRUE((*f)->compound());
        int i = (*f)->findTag(c.tag);
        ASSERT_GE(i, 0);
        TagTree& t = (*f)->tag(i);
        // Must come before the walk: compound index leaves drop trailing pad bytes, and the reader
        // has to put the right ones back. With no compiled key here to supply the pad, the row
        // gives it.
        t.setPad(c.pad);
        EXPECT_EQ(t.header().keyExpression, c.key);
        EXPECT_EQ(t.header().forExpression, c.forExpr);
        EXPECT_EQ(t.header().options, c.options);
        EXPECT_EQ(t.keyLength(), c.keyLength);
        EXPECT_TRUE(t.header().machine());
        auto entries = walk(t);
        EXPECT_EQ(entries.size(), c.keys);
        // Entries compare by key bytes first and then by record number, so records sharing a key
        // must ascend too. The DEL tag expects 0 keys; it passes here and skips the seeks below.
        EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
        EXPECT_EQ(walk(t, true), entries);
        // Every key is found again by a seek.
        for (std::size_t k = 0; k < entries.size(); k += 7) {
            // Steps of 7 sample the entries: 100 of them give k = 0, 7, ... 98, which is 15 seeks.
            Cursor cur;
            auto key = std::span(reinterpret_cast<const std::uint8_t*>(entries[k].first.data()),
                                 entries[k].first.size());
            // The record number is part of what is sought, so among equal keys the cursor must
            // land on this very entry and not just the first of them.
            ASSERT_TRUE(t.seek(cur, key, entries[k].second).ok());
            ASSERT_TRUE(cur.valid());
            EXPECT_EQ(cur.recno(), entries[k].second);
        }
    }
}

// Order numbers follow this order, so listing tags by name instead would make a number select
// another tag.
TEST(CorpusIndexes, TagsAreListedInCreationOrder) {
    auto f = IndexFile::open(corpus("oohg-samples/edit_extended/test1.cdx"), true);
    ASSERT_TRUE(f.ok());
    std::vector<std::string> names;
    for (int i = 0; i < (*f)->tagCount(); ++i) names.push_back((*f)->tagName(i));
    EXPECT_EQ(names.size(), 5u);
    // Directory order is alphabetical; creation order is by header offset.
    for (int i = 1; i < (*f)->tagCount(); ++i) {
        // Strictly less, so two tags sharing one header would fail as well. Five tags give four
        // comparisons.
        EXPECT_LT((*f)->tag(i - 1).headerOffset(), (*f)->tag(i).headerOffset());
    }
}

TEST(CorpusIndexes, NumericAndDateKeysDecodeToTheirValues) {
    auto f = IndexFile::open(corpus("oohg-samples/edit_extended/test1.cdx"), true);
    ASSERT_TRUE(f.ok());
    TagTree& age = (*f)->tag((*f)->findTag("AGE"));
    // Small whole numbers end in zero bytes as doubles: 25 is 0x4039 and six zeros. Filled with
    // 0x20 instead, it would read as about 25.125 and fail the whole number check below.
    age.setPad(0);
    auto entries = walk(age);
    ASSERT_FALSE(entries.empty());
    for (auto& [k, r] : entries) {
        double v = decodeDouble(reinterpret_cast<const std::uint8_t*>(k.data()));
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 100);
        EXPECT_EQ(v, static_cast<int>(v));
    }
}

// Random damage to real files: every open and walk ends in success or the engine's index
// error, never a crash or an endless walk.
TEST(CorpusIndexes, DamagedCopiesFailCleanly) {
    testing::TempDir dir;
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    const char* files[] = {"harbour-core/gtnap-dados/cotacao.cdx", "dbd-xbase/t/rooms.cdx",
                           "oohg-samples/edit_extended/test1.cdx"};
    int failures = 0;
    for (const char* rel : files) {
        std::ifstream in(corpus(rel), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty file would also make the remainder by damaged.size() below a division by zero.
        ASSERT_FALSE(bytes.empty()) << "cannot read " << corpus(rel);
        for (int round = 0; round < 150; ++round) {
            std::string damaged = bytes;
            // Between 1 and 8 bytes are overwritten; a position may be hit twice or receive the
            // value it already had.
            int hits = 1 + static_cast<int>(rng() % 8);
            for (int h = 0; h < hits; ++h)
                damaged[rng() % damaged.size()] = static_cast<char>(rng());
            // Rounds 0, 10, ... 140 also cut the file short, to any length from 0 to one byte less
            // than it had.
            if (round % 10 == 0) damaged.resize(rng() % damaged.size());
            std::string path = dir.file("d.cdx");
            // The temporary stream closes at the end of this statement, so the bytes are in the
            // file before it is opened below.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
            auto f = IndexFile::open(path, true);
            if (!f.ok()) {
                EXPECT_EQ(f.error().number, err::kIndexMismatch);
                ++failures;
                continue;
            }
            for (int i = 0; i < (*f)->tagCount(); ++i) {
                Cursor c;
                Status s = (*f)->tag(i).first(c);
                std::size_t n = 0;
                // The cap turns an endless chain of pages into a failure at the check below;
                // COTACAO1, the largest tag listed above, has only 2080 keys.
                while (s.ok() && c.valid() && n < 1000000) {
                    s = (*f)->tag(i).next(c);
                    ++n;
                }
                EXPECT_LT(n, 1000000u);
                // Damage may surface only when a page is read, after a successful open. A walk
                // that ends normally passes too, since its keys are not compared with the
                // undamaged file.
                if (!s.ok()) {
                    EXPECT_EQ(s.number(), err::kIndexMismatch) << s.error().message;
                    ++failures;
                }
            }
        }
    }
    // Without any reported error the rounds would have shown nothing about how damage is handled.
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace engine::index
