/*
 * These tests build a small sound table, change chosen bytes in the files on disk, and look for
 * the expected wording in the report of checkTable. Damage is expected under problems and harmless
 * deviations under notes. The last test opens equally altered files through Table, to show that
 * normal reading draws the same conclusions. The byte offsets used depend on the field list in
 * makeTable, so the two have to change together.
 */
#include "engine/dbf/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/io/test_support.h"
#include "engine/table/table.h"

namespace engine::dbf {
namespace {

using engine::testing::readAll;
using engine::testing::TempDir;
using engine::testing::writeAll;

// Matches a substring, so a test pins the telling words and not the whole message.
bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Three records with a memo each; the caller damages the files.
std::string makeTable(const TempDir& dir) {
    std::string path = dir.file("c.dbf");
    // In a record, byte 0 is the deletion mark, bytes 1 to 3 hold N and the memo pointer starts at
    // byte 4. The damage cases write to rec + 2 and rec + 4 on that basis.
    std::vector<FieldSpec> fields = {{"N", 'N', 3}, {"M", 'M'}};
    auto t = Table::create(path, fields);
    EXPECT_TRUE(t.ok());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE((*t)->appendBlank().ok());
        EXPECT_TRUE((*t)->setValue(0, Value::num(i)).ok());
        EXPECT_TRUE((*t)->setValue(1, Value::character("memo " + std::to_string(i))).ok());
    }
    // The table is closed before its path is handed out, because the callers read and rewrite the
    // files directly.
    EXPECT_TRUE((*t)->close().ok());
    return path;
}

TEST(Check, SoundTableHasNoProblems) {
    TempDir dir;
    Result<CheckReport> r = checkTable(makeTable(dir));
    ASSERT_TRUE(r.ok());
    // The streamed front() is evaluated only when the expectation fails, so it is not called on an
    // empty list.
    EXPECT_TRUE(r->problems.empty()) << r->problems.front();
    EXPECT_TRUE(r->notes.empty()) << r->notes.front();
    EXPECT_EQ(r->memoPointers, 3u);
    EXPECT_EQ(r->recordsInFile, 3u);
}

// A record here takes 8 bytes: the mark, three digits and a 4-byte pointer. Cutting 9 bytes
// therefore removes the end mark and record 3, which leaves 2. In the memo file, byte 4 of the
// block at 512 is the high byte of a big-endian length, so 0x40 claims about 1 GiB.
TEST(Check, DamageIsListed) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>& dbf, std::vector<std::uint8_t>& fpt,
                           std::size_t firstRecord)>
            damage;
        const char* problem;  // "" = a note, no problem
        const char* note;
    } cases[] = {
        {"memo pointer past the memo file",
         [](auto& dbf, auto&, std::size_t rec) { dbf[rec + 4] = 0x77; }, "out of range", ""},
        {"memo length past the end", [](auto&, auto& fpt, std::size_t) { fpt[512 + 4] = 0x40; },
         "past the end", ""},
        {"records cut off", [](auto& dbf, auto&, std::size_t) { dbf.resize(dbf.size() - 9); },
         "the file holds 2 records", ""},
        {"count hides a record", [](auto& dbf, auto&, std::size_t) { dbf[4] = 2; }, "",
         "the rest are hidden"},
        {"structural index flag without the index",
         [](auto& dbf, auto&, std::size_t) { dbf[28] |= 0x01; }, "c.cdx is missing", ""},
        {"no end-of-file mark", [](auto& dbf, auto&, std::size_t) { dbf.pop_back(); }, "",
         "no end-of-file mark"},
        {"odd deletion mark", [](auto& dbf, auto&, std::size_t rec) { dbf[rec] = 'X'; }, "",
         "neither ' ' nor '*'"},
        {"not a number", [](auto& dbf, auto&, std::size_t rec) { dbf[rec + 2] = 'Z'; }, "",
         "do not parse"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = makeTable(dir);
        std::vector<std::uint8_t> dbf = readAll(path), fpt = readAll(dir.file("c.fpt"));
        // The first record starts where the header ends, and that length is in bytes 8 and 9.
        std::size_t rec = dbf[8] | (dbf[9] << 8);
        c.damage(dbf, fpt, rec);
        writeAll(path, dbf);
        writeAll(dir.file("c.fpt"), fpt);
        Result<CheckReport> r = checkTable(path);
        ASSERT_TRUE(r.ok()) << c.what;
        if (*c.problem) {
            EXPECT_TRUE(mentions(r->problems, c.problem)) << c.what;
        } else {
            // A case without an expected problem must yield none at all, which guards against a
            // note being raised to damage.
            EXPECT_TRUE(r->problems.empty()) << c.what << ": " << r->problems.front();
            EXPECT_TRUE(mentions(r->notes, c.note)) << c.what;
        }
    }
}

TEST(Check, TheTableAgreesWithTheCheck) {
    TempDir dir;
    std::string path = makeTable(dir);
    std::vector<std::uint8_t> dbf = readAll(path);
    dbf[4] = 2;  // the header hides record 3: it opens with two
    writeAll(path, dbf);
    auto t = Table::open(path);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ((*t)->recordCount(), 2u);
    ASSERT_TRUE((*t)->close().ok());
    std::size_t rec = dbf[8] | (dbf[9] << 8);
    // The buffer still holds the count of 2 from above, so both alterations are in the file now.
    dbf[rec + 4] = 0x77;  // record 1's memo block out of range
    writeAll(path, dbf);
    t = Table::open(path);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE((*t)->goTo(1).ok());
    // The bad pointer fails the memo value alone: the table opens, the record is reached and its
    // number still reads.
    EXPECT_EQ((*t)->value(1).status().number(), err::kMemoFileInvalid);
    EXPECT_EQ((*t)->value(0)->number, 1);
}

}  // namespace
}  // namespace engine::dbf
