/*
 * Runs the table engine against real files, files in memory and a layer that makes writes fail,
 * and checks both what the table answers and the bytes it leaves. Most tests build a small table
 * in a temporary directory, change it through the public interface, close it and open it again, so
 * that what they read comes from the file and not from the first handle's buffers. Tests of
 * sharing open several handles on one path and interleave their steps. Tests of failure compare
 * whole files before and after, since a refused change must leave nothing behind.
 */
#include "engine/table/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/base/date.h"
#include "engine/io/fault_layer.h"
#include "engine/io/fs.h"
#include "engine/io/memory_layer.h"
#include "engine/io/test_support.h"
#include "engine/table/index_hook.h"

namespace engine {
namespace {

using engine::testing::readAll;
using engine::testing::TempDir;
using engine::testing::writeAll;

std::unique_ptr<Table> makeTable(const std::string& path, std::vector<FieldSpec> fields,
                                 CreateOptions options = {}) {
    Result<std::unique_ptr<Table>> t = Table::create(path, fields, options);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. A
    // failure yields a null pointer, which the callers check before they use it.
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message);
    return t.ok() ? std::move(*t) : nullptr;
}

std::unique_ptr<Table> reopen(const std::string& path, OpenMode mode = {}) {
    Result<std::unique_ptr<Table>> t = Table::open(path, mode);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message);
    return t.ok() ? std::move(*t) : nullptr;
}

// The three-field example of the format notes, byte for byte (the date bytes aside).
TEST(Table, WritesTheDocumentedBytes) {
    TempDir dir;
    std::string path = dir.file("people.dbf");
    auto t = makeTable(path, {{"ID", 'I'}, {"NAME", 'C', 20}, {"BORN", 'D'}});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setValue("ID", Value::int32(1)).ok());
    ASSERT_TRUE(t->setValue("NAME", Value::character("Ada")).ok());
    ASSERT_TRUE(t->setValue("BORN", Value::date(julianDay(1815, 12, 10))).ok());
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setValue("ID", Value::int32(2)).ok());
    ASSERT_TRUE(t->setValue("NAME", Value::character("Grace")).ok());
    ASSERT_TRUE(t->deleteRecord().ok());
    ASSERT_TRUE(t->close().ok());

    std::vector<std::uint8_t> b = readAll(path);
    // A header of 392 bytes (0x188), two records of 33 bytes and the end marker make 459. A record
    // is the deletion mark, 4 bytes of integer, 20 of text and 8 of date.
    ASSERT_EQ(b.size(), 459u);
    // Numbers are stored low byte first: 2 records at byte 4, header length 0x0188 at byte 8,
    // record length 0x21 at byte 10. The loop starts at 4 because bytes 1 to 3 hold the date of
    // the last update, which differs from day to day.
    const std::uint8_t head[] = {0x30, 0, 0, 0, 0x02, 0, 0, 0, 0x88, 0x01, 0x21, 0x00};
    for (std::size_t i = 4; i < sizeof head; ++i) EXPECT_EQ(b[i], head[i]) << i;
    EXPECT_EQ(b[0], 0x30);
    EXPECT_EQ(b[28], 0x00);
    EXPECT_EQ(b[29], 0x03);
    // One 32-byte field descriptor: the name filled with zeros to 11 bytes, the type, the offset
    // in the record as four bytes, the width, the decimals and the flags. The offset is 1 because
    // byte 0 of a record is its deletion mark.
    const std::uint8_t id[] = {'I', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'I', 1, 0, 0, 0, 4, 0, 4};
    EXPECT_EQ(0, std::memcmp(b.data() + 0x20, id, sizeof id));
    EXPECT_EQ(b[0x80], 0x0D);
    // The three descriptors end at 32 + 3 * 32 = 0x80, where the terminator stands; the 263 bytes
    // from there to the first record are zero in a table without a container.
    for (std::size_t i = 0x81; i < 0x188; ++i) ASSERT_EQ(b[i], 0) << i;
    // The expected string is built with an explicit length of 5, since the integer's zero bytes
    // would otherwise end the literal early. The leading 0x20 marks a record that is not deleted.
    std::string rec1(b.begin() + 0x188, b.begin() + 0x1A9);
    EXPECT_EQ(rec1,
              std::string("\x20\x01\x00\x00\x00", 5) + "Ada" + std::string(17, ' ') + "18151210");
    std::string rec2(b.begin() + 0x1A9, b.begin() + 0x1CA);
    // The 23 blanks are 15 that fill the name to 20 characters and 8 for the date that was never
    // set. The leading 0x2A is the deletion mark.
    EXPECT_EQ(rec2, std::string("\x2A\x02\x00\x00\x00", 5) + "Grace" + std::string(23, ' '));
    EXPECT_EQ(b[0x1CA], 0x1A);
}

struct TypeCase {
    TypeCase(FieldSpec field, Value v) : fieldSpec(std::move(field)), value(std::move(v)) {}
    FieldSpec fieldSpec;
    Value value;
};

// Field i of the table is built from case i, so one index serves the specification, the stored
// value and the expected one. The values are compared only after the table is closed and opened
// again.
void roundTrip(TableVariant variant, const std::vector<TypeCase>& cases) {
    TempDir dir;
    std::string path = dir.file("types.dbf");
    std::vector<FieldSpec> specs;
    for (const TypeCase& c : cases) specs.push_back(c.fieldSpec);
    CreateOptions options;
    options.variant = variant;
    auto t = makeTable(path, specs, options);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank().ok());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Status st = t->setValue(static_cast<int>(i), cases[i].value);
        ASSERT_TRUE(st.ok()) << cases[i].fieldSpec.name << ": " << st.error().message;
    }
    ASSERT_TRUE(t->appendBlank().ok());  // a blank second record
    ASSERT_TRUE(t->close().ok());
    auto r = reopen(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->recordCount(), 2u);
    ASSERT_TRUE(r->goTo(1).ok());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Result<Value> v = r->value(static_cast<int>(i));
        ASSERT_TRUE(v.ok()) << v.error().message;
        Value expect = cases[i].value;
        // A character field comes back filled with blanks to its full width, so "hello" in a field
        // of 10 is expected with five blanks after it. Variable-width fields keep their own
        // length, and a null has no text to fill.
        if (cases[i].fieldSpec.type == 'C' && !expect.null)
            expect.text.resize(static_cast<std::size_t>(cases[i].fieldSpec.length), ' ');
        EXPECT_TRUE(v->sameAs(expect))
            << cases[i].fieldSpec.name << ": " << describe(*v) << " vs " << describe(expect);
    }
    ASSERT_TRUE(r->goTo(2).ok());
    // A blank record is not a null one: even the fields declared to accept nulls must answer false
    // here.
    for (int i = 0; i < r->fieldCount(); ++i) EXPECT_FALSE(r->isNull(i)) << i;
}

TEST(Table, RoundTripsEveryTypeInTheNewerVariant) {
    // Date and time as one count of milliseconds: the day number times the milliseconds of a day,
    // plus 49,530,000 for 13:45:30.
    std::int64_t when = static_cast<std::int64_t>(julianDay(2001, 3, 5)) * kMsPerDay + 49'530'000;
    // Many values sit on an edge: an integer and a currency next to their lowest, binary data with
    // zero bytes, and one variable-width text shorter than its field beside one that fills it. Of
    // the fields that accept nulls, DN holds a real date, which must not come back as null.
    roundTrip(TableVariant::Newer,
              {
                  {{"C", 'C', 10}, Value::character("hello")},
                  {{"N", 'N', 12, 2}, Value::num(-1234.56, 2)},
                  {{"F", 'F', 10, 3}, Value::num(3.25, 3)},
                  {{"D", 'D'}, Value::date(julianDay(1999, 12, 31))},
                  {{"T", 'T'}, Value::dateTime(when)},
                  {{"L", 'L'}, Value::logical(true)},
                  {{"M", 'M'}, Value::character(std::string(300, 'x') + "end")},
                  {{"G", 'G'}, Value::binary(std::string("\x00\x01\x02", 3))},
                  {{"I", 'I'}, Value::int32(-2147483647)},
                  {{"B", 'B', 8, 2}, Value::num(1e300)},
                  {{"Y", 'Y'}, Value::currency(-9223372036854775807LL)},
                  {{"V", 'V', 10}, Value::character("short")},
                  {{"VF", 'V', 4}, Value::character("full")},
                  {{"Q", 'Q', 6}, Value::binary(std::string("\x00\xff", 2))},
                  {{"W", 'W'}, Value::binary("blob bytes")},
                  {{"CN", 'C', 5, 0, true}, Value::nullOf(ValueType::Character)},
                  {{"NN", 'N', 5, 0, true}, Value::nullOf(ValueType::Number)},
                  {{"MN", 'M', 0, 0, true}, Value::nullOf(ValueType::Character)},
                  {{"VN", 'V', 5, 0, true}, Value::nullOf(ValueType::Character)},
                  {{"DN", 'D', 0, 0, true}, Value::date(julianDay(2024, 2, 29))},
              });
}

TEST(Table, RoundTripsTheOlderVariants) {
    // Only types that both older variants can store, so one list serves the two calls below. The
    // memo carries a line break, which must come back byte for byte.
    std::vector<TypeCase> cases = {
        {{"C", 'C', 10}, Value::character("hello")},
        {{"N", 'N', 8, 2}, Value::num(12.5, 2)},
        {{"D", 'D'}, Value::date(julianDay(2003, 4, 4))},
        {{"L", 'L'}, Value::logical(false)},
        {{"M", 'M'}, Value::character("memo text\r\nsecond line")},
    };
    roundTrip(TableVariant::Older, cases);
    roundTrip(TableVariant::DBase, cases);
}

// A replaced memo goes to new blocks, even when it would fit the old ones: the old value stays
// whole until the record points elsewhere.
TEST(Table, MemoReplacementGoesToNewBlocks) {
    TempDir dir;
    std::string path = dir.file("m.dbf");
    auto t = makeTable(path, {{"M", 'M'}});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setValue(0, Value::character("Hello")).ok());
    // Blocks are 64 bytes and counted from the start of the file, so the header takes blocks 0 to
    // 7. The record's memo field holds the block number low byte first, and its first byte is
    // enough here.
    EXPECT_EQ(t->rawField(0)[0], 8);  // first block after the 512-byte header
    ASSERT_TRUE(t->setValue(0, Value::character("Howdy, again")).ok());
    // Both short texts fit one block with their 8-byte block header (13 and 20 bytes), so the
    // second value could have reused block 8; it must take block 9 instead.
    EXPECT_EQ(t->rawField(0)[0], 9);
    ASSERT_TRUE(t->setValue(0, Value::character(std::string(100, 'z'))).ok());
    EXPECT_EQ(t->rawField(0)[0], 10);  // two blocks
    EXPECT_EQ(t->value(0)->text, std::string(100, 'z'));
    ASSERT_TRUE(t->close().ok());
    std::vector<std::uint8_t> fpt = readAll(dir.file("m.fpt"));
    // The 100 characters and their 8-byte header need blocks 10 and 11, so the file ends where
    // block 12 would begin.
    EXPECT_EQ(fpt.size(), 12u * 64);
    // The memo header stores its numbers high byte first, unlike the table, so the low byte of the
    // next free block is byte 3.
    EXPECT_EQ(fpt[3], 12);  // next free block
    EXPECT_EQ(fpt[7], 64);  // block size
    // The old values are still there, whole.
    EXPECT_EQ(std::string(fpt.begin() + 8 * 64 + 8, fpt.begin() + 8 * 64 + 13), "Hello");
}

// A change the files refuse is taken back whole: the record count, and the record pointer too,
// which the change had moved to the new record.
TEST(Table, AFailedAppendLeavesTheRecordPointerWhereItWas) {
    TempDir dir;
    std::string path = dir.file("p.dbf");
    {
        auto t = makeTable(path, {{"ID", 'I'}, {"NAME", 'C', 8}});
        ASSERT_TRUE(t);
        for (int id : {1, 2}) {
            const Table::FieldValue row[] = {{0, Value::int32(id)}};
            ASSERT_TRUE(t->appendValues(row).ok());
        }
        ASSERT_TRUE(t->close().ok());
    }
    io::FaultLayer layer;
    // The layer is put in place only after the table has been built and closed, so the faults meet
    // nothing but the handles opened in the loop.
    io::ScopedFileLayer scoped(layer);
    // The three faults run one after another on the same file. Each round therefore also shows
    // that the round before it left a table that opens and holds two records.
    for (io::Fault fault : {io::Fault::FailWrite, io::Fault::ShortWrite, io::Fault::DiskFull}) {
        auto t = reopen(path, OpenMode{false, false});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->goTo(1).ok());
        layer.arm(fault, 1);
        // The new row's ID of 3 belongs to no stored record, so a buffer still holding the refused
        // row would show up in the check of field 0 below.
        const Table::FieldValue row[] = {{0, Value::int32(3)}, {1, Value::character("new")}};
        EXPECT_FALSE(t->appendValues(row).ok());
        layer.disarm();
        EXPECT_EQ(t->recordCount(), 2u);
        EXPECT_EQ(t->recno(), 1u);
        // The buffer must hold record 1 again along with the pointer; a pointer moved back over
        // the new row's bytes would answer 3 here.
        EXPECT_EQ(describe(*t->value(0)), "I 1");
        ASSERT_TRUE(t->close().ok());
    }
}

// Several values of one record are one change: written once, and refused whole when one of
// them cannot be stored.
TEST(Table, SeveralValuesAreOneChangeWrittenOnce) {
    TempDir dir;
    std::string path = dir.file("v.dbf");
    {
        auto t = makeTable(
            path, {{"KEY", 'C', 6}, {"VAL", 'N', 6, 2}, {"CHK", 'N', 6, 2}, {"NOTES", 'M'}});
        ASSERT_TRUE(t);
        const Table::FieldValue row[] = {{0, Value::character("K1")},
                                         {1, Value::num(3, 2)},
                                         {2, Value::num(6, 2)},
                                         {3, Value::character(std::string(300, 'o'))}};
        ASSERT_TRUE(t->appendValues(row).ok());
        EXPECT_EQ(t->recno(), 1u);
        ASSERT_TRUE(t->close().ok());
    }
    io::FaultLayer layer;
    io::ScopedFileLayer scoped(layer);
    auto t = reopen(path, OpenMode{false, false});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->goTo(1).ok());
    // Table and memo file are compared together, since a refused change may have reached the memo
    // file before the value that failed was looked at.
    auto files = [&] { return std::make_pair(readAll(path), readAll(dir.file("v.fpt"))); };
    struct Case {
        const char* what;
        std::vector<Table::FieldValue> values;
        int error;   // 0: stored
        // -1 leaves the number of writes unchecked, for changes that may write and then take it
        // back. The files must still end up unchanged in those cases.
        int writes;  // what reaches the files
    } cases[] = {
        // The record once, between the journal's note of what it replaces and its close.
        {"three numbers",
         {{1, Value::num(4, 2)}, {2, Value::num(8, 2)}, {0, Value::character("K2    ")}},
         0,
         3},
        {"a memo with them: its block and the next-free pointer first",
         {{3, Value::character("short")}, {1, Value::num(5, 2)}},
         0,
         5},
        {"the last does not fit",
         {{1, Value::num(6, 2)}, {3, Value::character("lost")}, {2, Value::num(12345, 2)}},
         err::kNumericOverflow,
         -1},
        {"a type mismatch first",
         {{2, Value::character("x")}, {1, Value::num(7, 2)}},
         err::kDataTypeMismatch,
         -1},
        {"a field the table lacks",
         {{1, Value::num(7, 2)}, {9, Value::num(1)}},
         err::kFieldNotFound,
         0},
    };
    for (const Case& c : cases) {
        const auto before = files();
        // A copy, because record() answers a view of the live buffer, which would follow the
        // change and always compare equal.
        const std::vector<std::uint8_t> image(t->record().begin(), t->record().end());
        // No fault is wanted, only a fresh count of writes for this one change.
        layer.arm(io::Fault::None, 0);
        Status st = t->setValues(c.values);
        EXPECT_EQ(st.number(), c.error) << c.what;
        if (c.error == 0) {
            EXPECT_EQ(layer.writes(), c.writes) << c.what;
            // Each value is read back through the table, so a change that counts the right number
            // of writes but stores a wrong field still fails.
            for (const auto& [i, v] : c.values)
                EXPECT_EQ(describe(*t->value(i)), describe(v)) << c.what;
        } else {
            if (c.writes >= 0) {
                EXPECT_EQ(layer.writes(), c.writes) << c.what;
            }
            // This also covers the case whose memo comes before the number that does not fit:
            // 12345 with two decimals needs eight characters in a field of six, and the memo given
            // before it must leave no trace.
            EXPECT_TRUE(files() == before) << c.what << ": the files changed";
            EXPECT_TRUE(std::equal(image.begin(), image.end(), t->record().begin()))
                << c.what << ": the record changed";
        }
    }
    // An append whose values cannot all be stored appends nothing.
    const auto before = files();
    // The value that does not fit comes last, after a text and a memo that could be stored. An
    // append that stored values as it met them would leave a record or a memo block behind.
    const Table::FieldValue bad[] = {
        {0, Value::character("K3")}, {3, Value::character("memo")}, {1, Value::num(1e9, 2)}};
    EXPECT_EQ(t->appendValues(bad).number(), err::kNumericOverflow);
    EXPECT_EQ(t->recordCount(), 1u);
    EXPECT_TRUE(files() == before);
    // An append: one note in the journal of what the record, the end marker and the header
    // replace, those three writes, and the journal's close.
    const Table::FieldValue good[] = {{0, Value::character("K4")}, {1, Value::num(2, 2)}};
    layer.arm(io::Fault::None, 0);
    ASSERT_TRUE(t->appendValues(good).ok());
    // Five writes: the journal's note, the record, the end marker, the header and the journal's
    // close. The row sets no memo, so the memo file is not written.
    EXPECT_EQ(layer.writes(), 5);
    EXPECT_EQ(t->recordCount(), 2u);
    ASSERT_TRUE(t->close().ok());
}

// A change a failing device left half-made is taken back when the table is next opened; a copy
// of the table taken with its journal (a backup) takes back the copy, never the files it was
// copied from.
TEST(Table, AJournalTakesBackItsOwnTableAndACopyTakesBackTheCopy) {
    TempDir dir;
    ASSERT_TRUE(io::makeDirectory(dir.file("a")).ok());
    ASSERT_TRUE(io::makeDirectory(dir.file("b")).ok());
    const std::string a = dir.file("a/t.dbf"), b = dir.file("b/t.dbf");
    {
        auto t = makeTable(a, {{"NAME", 'C', 8}, {"N", 'N', 6}});
        ASSERT_TRUE(t);
        const Table::FieldValue row[] = {{0, Value::character("first")}, {1, Value::num(1)}};
        ASSERT_TRUE(t->appendValues(row).ok());
        ASSERT_TRUE(t->close().ok());
    }
    // The file as it stood after the first append; both the table and its copy must come back to
    // exactly these bytes.
    const std::vector<std::uint8_t> sound = readAll(a);
    {
        io::FaultLayer layer;
        io::ScopedFileLayer scoped(layer);
        auto t = reopen(a, OpenMode{false, false});
        ASSERT_TRUE(t);
        // The record is written, then the device goes: its undo cannot be written either.
        layer.arm(io::Fault::WritesFail, 3);
        const Table::FieldValue row[] = {{0, Value::character("second")}, {1, Value::num(2)}};
        EXPECT_FALSE(t->appendValues(row).ok());
        layer.disarm();
        (void)t->close();
    }
    const std::vector<std::uint8_t> halfMade = readAll(a);
    // Guards the test itself: if the fault had left no trace, the recovery checked below would
    // have nothing to take back.
    ASSERT_NE(halfMade, sound);
    ASSERT_TRUE(io::fileExists(a + ".0.kcj"));
    ASSERT_TRUE(io::copyFile(a, b).ok());
    // The journal is copied under the name that belongs to the copied table, as a backup of the
    // whole directory would do.
    ASSERT_TRUE(io::copyFile(a + ".0.kcj", b + ".0.kcj").ok());
    // The copy is opened first, while the original is still half-made. Were the original repaired
    // first, a journal that reached the wrong file could no longer be noticed.
    for (const std::string& path : {b, a}) {
        auto t = reopen(path);
        ASSERT_TRUE(t) << path;
        EXPECT_EQ(t->recordCount(), 1u) << path;
        ASSERT_TRUE(t->close().ok());
        // The open alone makes the repair, with no call that asks for it. Afterwards the journal
        // is gone, so it cannot be applied a second time to later changes.
        EXPECT_EQ(readAll(path), sound) << path;
        EXPECT_FALSE(io::fileExists(path + ".0.kcj")) << path;
        if (path == b) {
            EXPECT_EQ(readAll(a), halfMade) << "the copy's journal reached the original";
        }
    }
}

// Reads that walk forwards, walk backwards and jump about across many read-ahead blocks all
// answer the record asked for.
TEST(Table, RecordsReadInAnyOrderAnswerTheirOwnValues) {
    TempDir dir;
    std::string path = dir.file("walk.dbf");
    // A record is 1 + 4 + 96 = 101 bytes, so 3000 of them take 303,000 bytes, more than four
    // blocks.
    const std::uint32_t n = 3000;  // several 64 KiB blocks of 101-byte records
    {
        auto t = makeTable(path, {{"ID", 'I'}, {"PAD", 'C', 96}});
        ASSERT_TRUE(t);
        for (std::uint32_t r = 1; r <= n; ++r) {
            ASSERT_TRUE(t->appendBlank().ok());
            ASSERT_TRUE(t->setValue("ID", Value::int32(static_cast<std::int32_t>(r))).ok());
        }
        ASSERT_TRUE(t->close().ok());
    }
    auto t = reopen(path);
    ASSERT_TRUE(t);
    std::vector<std::uint32_t> order;
    for (std::uint32_t r = 1; r <= n; ++r) order.push_back(r);                  // forwards
    for (std::uint32_t r = n; r >= 1; --r) order.push_back(r);                  // backwards
    // 7919 shares no factor with 3000, so the jumps reach every record exactly once, in a
    // scattered order.
    for (std::uint32_t k = 0; k < n; ++k) order.push_back(1 + (k * 7919) % n);  // jumps
    // Moves that stay close to each other, now and then touching either end of the file.
    std::uint32_t at = n / 2;
    for (std::uint32_t k = 0; k < n; ++k) {
        // The step runs from -40 to 40. The sum is taken in signed 64-bit numbers, because below
        // record 1 an unsigned one would wrap to a huge value and be clamped to the wrong end.
        at = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(at + static_cast<std::int64_t>((k * 37) % 81) - 40, 1, n));
        // Every 97th move goes to an end of the file instead, record 1 for even k and the last for
        // odd k. The walk itself goes on from where it was.
        order.push_back(k % 97 == 0 ? (k % 2 ? n : 1) : at);
    }
    for (std::uint32_t r : order) {
        ASSERT_TRUE(t->goTo(r).ok()) << r;
        Result<Value> v = t->value("ID");
        ASSERT_TRUE(v.ok());
        ASSERT_EQ(v->integer, r);
    }
    // A record changed after a jump reads back changed after jumps and near moves elsewhere.
    std::map<std::uint32_t, std::int32_t> changed;
    // What a record should hold at this moment: its own number until it has been changed, then the
    // changed value.
    auto expect = [&](std::uint32_t r) {
        auto it = changed.find(r);
        return it == changed.end() ? static_cast<std::int32_t>(r) : it->second;
    };
    // The choice covers both ends of the table, two neighbours (1500 and 1501) and a record 40
    // before them. Both r - 5 and r + 1 stay inside the table: 7 gives 2, and 2999 gives 3000.
    for (std::uint32_t r : {7u, 2999u, 1500u, 1501u, 1460u}) {
        ASSERT_TRUE(t->goTo(r).ok());
        changed[r] = static_cast<std::int32_t>(r + 100000);
        ASSERT_TRUE(t->setValue("ID", Value::int32(changed[r])).ok());
        // The last move returns to the changed record, after the four others have had the chance
        // to replace whatever was read ahead.
        for (std::uint32_t away : {r - 5, r + 1, 1u, n, r}) {
            ASSERT_TRUE(t->goTo(away).ok());
            Result<Value> v = t->value("ID");
            ASSERT_TRUE(v.ok());
            ASSERT_EQ(v->integer, expect(away)) << "record " << away << " after " << r;
        }
    }
}

// Moves at random over a table of our own read it whole once it is small enough, and one record
// at a time when it is not; what the moves answer stays right through changes and appends.
TEST(Table, RandomMovesOverASmallTableReadItOnce) {
    TempDir dir;
    struct Case {
        const char* what;
        std::uint32_t records;
        int padWidth;
        bool whole;
    } cases[] = {
        {"small table", 5000, 96, true},    // 505 KB
        {"large table", 12000, 96, false},  // 1.2 MB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(std::string(c.whole ? "small" : "large") + ".dbf");
        {
            auto t = makeTable(path, {{"ID", 'I'}, {"PAD", 'C', c.padWidth}});
            ASSERT_TRUE(t);
            for (std::uint32_t r = 1; r <= c.records; ++r) {
                ASSERT_TRUE(t->appendBlank().ok());
                ASSERT_TRUE(t->setValue("ID", Value::int32(static_cast<std::int32_t>(r))).ok());
            }
            ASSERT_TRUE(t->close().ok());
        }
        io::FaultLayer layer;
        io::ScopedFileLayer scoped(layer);
        auto t = reopen(path);
        ASSERT_TRUE(t);
        std::map<std::uint32_t, std::int32_t> changed;
        auto check = [&](std::uint32_t r) {
            ASSERT_TRUE(t->goTo(r).ok()) << r;
            Result<Value> v = t->value("ID");
            ASSERT_TRUE(v.ok());
            auto it = changed.find(r);
            ASSERT_EQ(v->integer, it == changed.end() ? static_cast<std::int32_t>(r) : it->second)
                << "record " << r;
        };
        // The table stands on record 1 before the reads are counted, so opening it and the first
        // move do not weigh on the limits below.
        ASSERT_TRUE(t->goTo(1).ok());
        layer.disarm();
        const std::uint32_t moves = 400;
        // 7919 shares no factor with 5000 or 12000, so the 400 moves ask for 400 different records
        // and none can be answered by an earlier visit.
        for (std::uint32_t k = 0; k < moves; ++k) check(1 + (k * 7919) % c.records);
        if (c.whole) {
            // 400 scattered moves with at most two reads are possible only when the table is read
            // in large pieces and kept.
            EXPECT_LE(layer.reads(), 2);
        } else {
            // One less than the number of moves, because the first asks for record 1, where the
            // table already stands.
            EXPECT_GE(layer.reads(), static_cast<int>(moves) - 1);
        }
        // Changes, appends and moves mixed: every record answers what it holds.
        for (std::uint32_t k = 0; k < 200; ++k) {
            // Taken from the current count, so records appended earlier in this loop are visited
            // as well.
            const std::uint32_t r = 1 + (k * 104729) % t->recordCount();
            if (k % 5 == 0) {
                ASSERT_TRUE(t->goTo(r).ok());
                // Values from 1,000,000 for changes and from 2,000,000 for appends lie far above
                // any record number, so a stale read cannot look right by chance.
                changed[r] = static_cast<std::int32_t>(1000000 + k);
                ASSERT_TRUE(t->setValue("ID", Value::int32(changed[r])).ok());
            } else if (k % 23 == 0) {
                // Reached at 23, 46, 69, 92, 138, 161 and 184, so seven records are appended; 0
                // and 115 are multiples of 5 and change a record instead.
                ASSERT_TRUE(t->appendBlank().ok());
                changed[t->recno()] = static_cast<std::int32_t>(2000000 + k);
                ASSERT_TRUE(t->setValue("ID", Value::int32(changed[t->recno()])).ok());
            }
            check(r);
            // The last record is looked at in every round, because a copy of the table read before
            // an append does not contain it.
            check(t->recordCount());
        }
        // The same answers are asked for again once everything held back has been written.
        ASSERT_TRUE(t->flush().ok());
        for (std::uint32_t r = 1; r <= t->recordCount(); r += 37) check(r);
        for (const auto& [r, value] : changed) check(r);
        ASSERT_TRUE(t->close().ok());
    }
}

TEST(Table, DeleteRecallPackAndZap) {
    TempDir dir;
    std::string path = dir.file("p.dbf");
    auto t = makeTable(path, {{"N", 'N', 4}, {"M", 'M'}});
    ASSERT_TRUE(t);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(t->appendBlank().ok());
        ASSERT_TRUE(t->setValue(0, Value::num(i)).ok());
        // Each memo starts with its record's old number, so after the pack it shows whether a
        // record still points at its own memo. At 206 characters each takes several blocks, and
        // dropping two must make the memo file shorter.
        ASSERT_TRUE(
            t->setValue(1, Value::character("memo " + std::to_string(i) + std::string(200, '.')))
                .ok());
    }
    ASSERT_TRUE(t->goTo(2).ok());
    ASSERT_TRUE(t->deleteRecord().ok());
    ASSERT_TRUE(t->goTo(4).ok());
    ASSERT_TRUE(t->deleteRecord().ok());
    ASSERT_TRUE(t->goTo(5).ok());
    ASSERT_TRUE(t->deleteRecord().ok());
    // Record 5 is deleted and taken back at once, so the pack must keep it; only 2 and 4 go.
    ASSERT_TRUE(t->recall().ok());
    EXPECT_FALSE(t->isDeleted());
    std::size_t memoBefore = readAll(dir.file("p.fpt")).size();
    ASSERT_TRUE(t->pack().ok());
    EXPECT_EQ(t->recordCount(), 3u);
    // The records that stay keep their order and move up: old 1, 3 and 5 become 1, 2 and 3.
    const int expect[] = {1, 3, 5};
    for (std::uint32_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(t->goTo(n).ok());
        EXPECT_EQ(t->value(0)->number, expect[n - 1]);
        EXPECT_EQ(t->value(1)->text.substr(0, 6), "memo " + std::to_string(expect[n - 1]));
    }
    ASSERT_TRUE(t->close().ok());
    EXPECT_LT(readAll(dir.file("p.fpt")).size(), memoBefore);
    EXPECT_FALSE(io::fileExists(path + ".kpk"));
    auto z = reopen(path);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->recordCount(), 3u);
    ASSERT_TRUE(z->zap().ok());
    EXPECT_EQ(z->recordCount(), 0u);
    ASSERT_TRUE(z->close().ok());
    // An emptied table is its header and the end marker, nothing else.
    EXPECT_EQ(readAll(path).size(), z->headerLength() + 1u);
    // Only the header of the memo file is left, 512 bytes, so the memos are gone with their
    // records.
    EXPECT_EQ(readAll(dir.file("p.fpt")).size(), 512u);
}

TEST(Table, ErrorsCarryThePlatformNumbers) {
    TempDir dir;
    std::string path = dir.file("e.dbf");
    auto t = makeTable(path, {{"N", 'N', 3}, {"M", 'M'}});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank().ok());
    // With one record, 2 is still allowed as the phantom position; 3 is the first number out of
    // range.
    EXPECT_EQ(t->goTo(3).number(), err::kRecordOutOfRange);
    EXPECT_EQ(t->setValue("NOPE", Value::num(1)).number(), err::kFieldNotFound);
    ASSERT_TRUE(t->setValue("N", Value::num(12)).ok());
    EXPECT_EQ(t->setValue("N", Value::num(5000)).number(), err::kNumericOverflow);
    // The refused 5000 needs four digits in a field of three. The field must still hold the 12
    // stored before it, set to the right.
    EXPECT_EQ(std::string(t->textView(0).data(), 3), " 12");
    EXPECT_EQ(t->setValue("N", Value::nullOf()).number(), err::kNullNotAllowed);
    ASSERT_TRUE(t->close().ok());

    EXPECT_EQ(Table::open(dir.file("missing.dbf")).status().number(), err::kFileNotFound);
    auto shared = reopen(path, OpenMode{false, false});
    ASSERT_TRUE(shared);
    // Pack and zap rewrite the file under every other handle, so a shared handle is refused even
    // when, as here, nobody else has the table open.
    EXPECT_EQ(shared->pack().number(), err::kMustBeExclusive);
    EXPECT_EQ(shared->zap().number(), err::kMustBeExclusive);
    ASSERT_TRUE(shared->close().ok());
    auto ro = reopen(path, OpenMode{true, true});
    ASSERT_TRUE(ro);
    ASSERT_TRUE(ro->goTo(1).ok());
    EXPECT_EQ(ro->setValue("N", Value::num(1)).number(), err::kReadOnly);
    ASSERT_TRUE(ro->close().ok());

    // The table has a memo field, so opening it without the memo file fails at once rather than at
    // the first memo read.
    ASSERT_TRUE(io::removeFile(dir.file("e.fpt")).ok());
    EXPECT_EQ(Table::open(path).status().number(), err::kMemoFileInvalid);
    std::vector<std::uint8_t> bytes = readAll(path);
    bytes.resize(bytes.size() - 10);  // cut into the record
    writeAll(path, bytes);
    // The memo file is still missing at this point, so the answer also shows that a table cut
    // short is reported ahead of that.
    EXPECT_EQ(Table::open(path).status().number(), err::kNotATable);
}

// A header count one record ahead of the file is another user mid-append to a shared open (it
// uses the records the file holds); an exclusive open and larger gaps are corruption.
TEST(Table, RecordCountAheadOfTheFile) {
    TempDir dir;
    std::string path = dir.file("c.dbf");
    {
        auto t = makeTable(path, {{"NAME", 'C', 4}});
        ASSERT_TRUE(t);
        for (const char* n : {"a", "b", "c"}) {
            ASSERT_TRUE(t->appendBlank().ok());
            ASSERT_TRUE(t->setValue(0, Value::character(n)).ok());
        }
        ASSERT_TRUE(t->close().ok());
    }
    const std::vector<std::uint8_t> good = readAll(path);
    struct Case {
        // The first three columns are the count written into the header, whether the open is
        // exclusive, and whether it insists on an exact count. The file holds three records
        // throughout.
        std::uint8_t count;
        bool exclusive;
        bool exact;
        int error;  // 0: opens with the 3 records the file holds
    } cases[] = {
        {3, true, false, 0},
        {3, false, true, 0},
        {4, false, false, 0},
        {4, false, true, err::kNotATable},
        {4, true, false, err::kNotATable},
        {5, false, false, err::kNotATable},
        {5, true, false, err::kNotATable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.exclusive ? " exclusive" : " shared") +
                     (c.exact ? " exact" : ""));
        std::vector<std::uint8_t> bytes = good;
        // Byte 4 is the low byte of the record count, so this changes the header's claim and
        // leaves the records alone.
        bytes[4] = c.count;
        writeAll(path, bytes);
        OpenMode mode{c.exclusive, false};
        mode.exactCount = c.exact;
        auto t = Table::open(path, mode);
        if (c.error != 0) {
            EXPECT_EQ(t.status().number(), c.error);
            continue;
        }
        ASSERT_TRUE(t.ok()) << t.error().message;
        EXPECT_EQ((*t)->recordCount(), 3u);
        // Record 4 lies past the count this handle uses, and a write-through table reads the
        // header again for such a move. With a header that says 4, it must still treat the fourth
        // place as empty and not as a record.
        ASSERT_TRUE((*t)->goTo(4).ok());
        EXPECT_TRUE((*t)->atPhantom());
        // The append must land in the fourth place, so the header's early count and the file agree
        // again, which the reopened table confirms.
        ASSERT_TRUE((*t)->appendBlank().ok());
        ASSERT_TRUE((*t)->setValue(0, Value::character("d")).ok());
        ASSERT_TRUE((*t)->close().ok());
        auto back = reopen(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->recordCount(), 4u);
        ASSERT_TRUE(back->goTo(4).ok());
        EXPECT_EQ(back->textView(0), "d   ");
    }

    // A header lock that stays taken (an appender that never finishes) delays a shared open
    // but does not fail it.
    writeAll(path, good);
    auto holder = reopen(path, OpenMode{false, false});
    ASSERT_TRUE(holder);
    // The dereferenced result is whether the lock was granted, so the test stops here if the
    // header is not really held.
    ASSERT_TRUE(*holder->lockHeader());
    auto other = reopen(path, OpenMode{false, true});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->recordCount(), 3u);
}

TEST(Table, AutoincrementHandsOutNextValues) {
    TempDir dir;
    std::string path = dir.file("a.dbf");
    FieldSpec id{"ID", 'I'};
    id.autoIncrement = true;
    id.autoIncNext = 10;
    id.autoIncStep = 5;
    auto t = makeTable(path, {id, {"X", 'C', 2}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->version(), 0x31);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t->appendBlank().ok());
    // The three appends take 10, 15 and 20, and the table stands on the last.
    EXPECT_EQ(t->value(0)->integer, 20);
    ASSERT_TRUE(t->close().ok());
    auto r = reopen(path);
    ASSERT_TRUE(r);
    // The next value is kept in the table's own field description: 20 + 5 = 25 survives the close,
    // and the append below hands out exactly that.
    EXPECT_EQ(r->fields()[0].autoIncNext, 25);
    ASSERT_TRUE(r->appendBlank().ok());
    EXPECT_EQ(r->value(0)->integer, 25);
}

// Records every maintainer call with the NAME value the buffer held at that moment.
class RecordingMaintainer : public IndexMaintainer {
public:
    std::vector<std::string> calls;
    Status beforeChange(Table& t, std::uint32_t r) override { return note(t, "before", r); }
    // Called when the buffer already holds the new values, so "after" and "append" show the new
    // name, while "before" shows the old one.
    Status prepareChange(Table& t, std::uint32_t r, bool appended) override {
        return note(t, appended ? "append" : "after", r);
    }
    Status applyChange(Table&, std::uint32_t) override { return {}; }
    void finishChange(Table&, bool) override {}
    Status preparePack(Table&, std::vector<std::pair<std::string, std::string>>&) override {
        return {};
    }
    Status afterPack(Table& t) override {
        calls.push_back("pack " + std::to_string(t.recordCount()));
        return {};
    }

private:
    Status note(Table& t, const char* what, std::uint32_t r) {
        // A character field is filled with blanks, which are cut off so that the expected calls
        // can be written with the bare name.
        std::string name(t.textView(0));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        calls.push_back(std::string(what) + " " + std::to_string(r) + " " + name);
        return {};
    }
};

TEST(Table, MaintainersSeeOldAndNewImages) {
    TempDir dir;
    auto t = makeTable(dir.file("i.dbf"), {{"NAME", 'C', 8}});
    ASSERT_TRUE(t);
    RecordingMaintainer m;
    t->addMaintainer(&m);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setValue(0, Value::character("ann")).ok());
    ASSERT_TRUE(t->setValue(0, Value::character("bob")).ok());
    ASSERT_TRUE(t->deleteRecord().ok());
    ASSERT_TRUE(t->pack().ok());
    ASSERT_TRUE(t->zap().ok());
    // An appended record has no old version, so it makes one call and no "before". Deleting
    // changes only the mark, yet both calls are made, with the same name. The only record is
    // deleted, so the pack leaves 0; the zap reports through the same call and gives the second
    // "pack 0".
    std::vector<std::string> expected = {"append 1 ",    "before 1 ",   "after 1 ann",
                                         "before 1 ann", "after 1 bob", "before 1 bob",
                                         "after 1 bob",  "pack 0",      "pack 0"};
    EXPECT_EQ(m.calls, expected);
}

TEST(Table, TableBufferingCommitsAndReverts) {
    TempDir dir;
    std::string path = dir.file("b.dbf");
    auto t = makeTable(path, {{"NAME", 'C', 8}});
    ASSERT_TRUE(t);
    for (const char* n : {"a", "b"}) {
        ASSERT_TRUE(t->appendBlank().ok());
        ASSERT_TRUE(t->setValue(0, Value::character(n)).ok());
    }
    ASSERT_TRUE(t->flush().ok());
    ASSERT_TRUE(t->setBuffering(Buffering::OptimisticTable).ok());
    ASSERT_TRUE(t->goTo(1).ok());
    ASSERT_TRUE(t->setValue(0, Value::character("A")).ok());
    // The old value is the one from before the buffered edit, while value() already answers the
    // new one.
    EXPECT_EQ(t->oldValue(0)->text.substr(0, 1), "a");
    ASSERT_TRUE(t->goTo(2).ok());  // table buffering: moving does not commit
    ASSERT_TRUE(t->setValue(0, Value::character("B")).ok());
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setValue(0, Value::character("c")).ok());
    // A buffered append counts as a record for this handle, although the file still holds two.
    EXPECT_EQ(t->recordCount(), 3u);
    // The header is followed by record 1, whose first byte is the deletion mark; the name starts
    // one byte later.
    EXPECT_EQ(readAll(path)[t->headerLength() + 1], 'a');  // nothing on disk yet
    ASSERT_TRUE(t->goTo(2).ok());
    // Only the current record is taken back, and the answer is how many were. The edit of record 1
    // and the append stay in the buffer.
    EXPECT_EQ(*t->revertBuffer(false), 1);
    EXPECT_EQ(t->textView(0).substr(0, 1), "b");
    // The first argument commits every buffered record and not just the current one.
    ASSERT_TRUE(t->commitBuffer(true, false).ok());
    EXPECT_FALSE(t->hasPendingChanges());
    ASSERT_TRUE(t->close().ok());
    auto r = reopen(path);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->recordCount(), 3u);
    std::string names;
    for (std::uint32_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(r->goTo(n).ok());
        names += r->textView(0).substr(0, 1);
    }
    // Record 1 was changed, record 2 was taken back, and record 3 was appended, so each letter
    // stands for one outcome.
    EXPECT_EQ(names, "Abc");
}

TEST(Table, RowBufferCommitsOnMoveAndDetectsConflicts) {
    TempDir dir;
    std::string path = dir.file("r.dbf");
    {
        auto t = makeTable(path, {{"NAME", 'C', 8}});
        ASSERT_TRUE(t);
        for (const char* n : {"a", "b"}) {
            ASSERT_TRUE(t->appendBlank().ok());
            ASSERT_TRUE(t->setValue(0, Value::character(n)).ok());
        }
    }
    auto one = reopen(path, OpenMode{false, false});
    auto two = reopen(path, OpenMode{false, false});
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(one->setBuffering(Buffering::OptimisticRow).ok());
    ASSERT_TRUE(one->goTo(1).ok());
    ASSERT_TRUE(one->setValue(0, Value::character("x")).ok());
    // goTo settles the buffered row before it reads another record, so leaving record 1 is what
    // writes it.
    ASSERT_TRUE(one->goTo(2).ok());  // row buffering: the move commits
    ASSERT_TRUE(two->goTo(1).ok());
    EXPECT_EQ(two->textView(0).substr(0, 1), "x");
    ASSERT_TRUE(one->setValue(0, Value::character("y")).ok());
    ASSERT_TRUE(two->goTo(2).ok());
    // This handle has no buffering, so its change reaches the file at once, under the edit the
    // first handle has not yet written.
    ASSERT_TRUE(two->setValue(0, Value::character("z")).ok());  // someone else changes it
    // The refused commit must keep the buffered edit: the forced one right after it has nothing
    // else to write.
    EXPECT_EQ(one->commitBuffer(false, false).number(), err::kUpdateConflict);
    EXPECT_TRUE(one->commitBuffer(false, true).ok());  // forced
    // The second handle already stands on record 2 with its own "z" in the buffer. Moving to the
    // same number must read the file again, or it would never see the forced "y".
    ASSERT_TRUE(two->goTo(2).ok());
    EXPECT_EQ(two->textView(0).substr(0, 1), "y");
}

// Shared row-buffered appends: the header lock is taken to write the row (and at APPEND BLANK
// only for an autoincrement value). A commit that cannot get it fails with 108 and keeps the
// row; rows committed by two users land one after the other.
TEST(Table, SharedBufferedAppendsLockTheHeaderOnlyToWrite) {
    TempDir dir;
    FieldSpec id{"ID", 'I'};
    id.autoIncrement = true;
    for (bool counters : {false, true}) {
        SCOPED_TRACE(counters ? "with an autoincrement field" : "without");
        std::string path = dir.file(counters ? "c.dbf" : "p.dbf");
        std::vector<FieldSpec> fields = {{"NAME", 'C', 8}};
        // The counter field goes in front, which is why the name is field 1 in that round and
        // field 0 in the other.
        if (counters) fields.insert(fields.begin(), id);
        const int name = counters ? 1 : 0;
        // The handle is dropped within the statement, so the new table is closed before the shared
        // opens below.
        ASSERT_TRUE(makeTable(path, fields));
        auto one = reopen(path, OpenMode{false, false});
        auto two = reopen(path, OpenMode{false, false});
        auto three = reopen(path, OpenMode{false, false});
        ASSERT_TRUE(one && two && three);
        for (Table* t : {one.get(), two.get(), three.get()}) {
            ASSERT_TRUE(t->setBuffering(Buffering::OptimisticRow).ok());
            // A short wait, because several calls below are meant to run into a lock that nobody
            // releases.
            t->setLockWait(50);
        }
        ASSERT_TRUE(one->appendBlank().ok());
        ASSERT_TRUE(one->setValue(name, Value::character("ONE")).ok());
        ASSERT_TRUE(two->appendBlank().ok());
        ASSERT_TRUE(two->setValue(name, Value::character("TWO")).ok());
        // The second user appended later but commits first, so its row becomes record 1. A
        // buffered append has no fixed place until it is written.
        ASSERT_TRUE(two->commitBuffer(false, false).ok());
        EXPECT_EQ(two->recno(), 1u);

        ASSERT_TRUE(*two->lockHeader());
        EXPECT_EQ(one->commitBuffer(false, false).number(), err::kFileInUseByAnother);
        // A commit that failed for the lock must leave the row as it was, so that the same call
        // can succeed once the lock is free.
        EXPECT_TRUE(one->hasPendingChanges());
        EXPECT_EQ(one->textView(name).substr(0, 3), "ONE");
        Status blank = three->appendBlank();
        if (counters) {
            // A counter value has to be taken from the header at once, so this append needs the
            // lock that the second handle holds.
            EXPECT_EQ(blank.number(), err::kFileInUseByAnother);
        } else {
            ASSERT_TRUE(blank.ok()) << blank.error().message;
            // The one committed record and this handle's own blank row make two; the row of the
            // first user is not visible here.
            EXPECT_EQ(three->recordCount(), 2u);
            EXPECT_EQ(*three->revertBuffer(false), 1);
        }
        ASSERT_TRUE(two->unlockHeader().ok());

        ASSERT_TRUE(one->commitBuffer(false, false).ok());
        EXPECT_FALSE(one->hasPendingChanges());
        EXPECT_EQ(one->recno(), 2u);
        EXPECT_EQ(one->textView(name).substr(0, 3), "ONE");
        for (Table* t : {one.get(), two.get(), three.get()}) ASSERT_TRUE(t->close().ok());
        auto r = reopen(path);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->recordCount(), 2u);
        std::string names;
        for (std::uint32_t n = 1; n <= 2; ++n) {
            ASSERT_TRUE(r->goTo(n).ok());
            names += r->textView(name).substr(0, 3);
            // Values were handed out at APPEND BLANK: ONE's first.
            if (counters) {
                // The first user took value 1 and the second 2, but the second was written first,
                // so record 1 holds 2 and record 2 holds 1.
                EXPECT_EQ(r->value(0)->integer, n == 1 ? 2 : 1);
            }
        }
        EXPECT_EQ(names, "TWOONE");
    }
}

TEST(Table, JournalRollsBackChangesAppendsAndMemos) {
    TempDir dir;
    std::string path = dir.file("j.dbf");
    auto t = makeTable(path, {{"NAME", 'C', 8}, {"M", 'M'}});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setValue(0, Value::character("keep")).ok());
    ASSERT_TRUE(t->setValue(1, Value::character("old memo")).ok());
    ASSERT_TRUE(t->flush().ok());
    // Taken after a flush, so the bytes are the complete state the rollbacks have to bring back.
    std::vector<std::uint8_t> before = readAll(path);
    std::size_t memoBefore = readAll(dir.file("j.fpt")).size();

    t->beginJournal();
    ASSERT_TRUE(t->setValue(0, Value::character("outer")).ok());
    // A second level inside the first: rolling it back must undo only what came after this line.
    t->beginJournal();
    ASSERT_TRUE(t->goTo(1).ok());
    ASSERT_TRUE(t->setValue(1, Value::character("new memo")).ok());
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->setValue(0, Value::character("added")).ok());
    EXPECT_EQ(t->journalDepth(), 2);
    ASSERT_TRUE(t->rollbackJournal().ok());  // inner: memo and append undone
    EXPECT_EQ(t->recordCount(), 1u);
    ASSERT_TRUE(t->goTo(1).ok());
    // The name was changed before the inner level began, so it survives the inner rollback while
    // the memo and the append are gone.
    EXPECT_EQ(t->textView(0).substr(0, 5), "outer");
    EXPECT_EQ(t->value(1)->text, "old memo");
    ASSERT_TRUE(t->rollbackJournal().ok());  // outer
    ASSERT_TRUE(t->flush().ok());
    std::vector<std::uint8_t> after = readAll(path);
    // The header's date of last update may have moved on since, so those three bytes are copied
    // over and the rest must match exactly.
    before[1] = after[1], before[2] = after[2], before[3] = after[3];  // the update date
    EXPECT_EQ(after, before);
    // The new memo had made the file longer; the rollback gives those blocks back.
    EXPECT_EQ(readAll(dir.file("j.fpt")).size(), memoBefore);

    // After two rollbacks a new level must work as usual; ended normally, its change stays.
    t->beginJournal();
    ASSERT_TRUE(t->setValue(0, Value::character("final")).ok());
    ASSERT_TRUE(t->endJournal().ok());
    ASSERT_TRUE(t->close().ok());
    auto r = reopen(path);
    ASSERT_TRUE(r && r->goTo(1).ok());
    EXPECT_EQ(r->textView(0).substr(0, 5), "final");
}

TEST(Table, StructuralIndexFlagIsWrittenAtOnce) {
    TempDir dir;
    std::string path = dir.file("f.dbf");
    auto t = makeTable(path, {{"A", 'C', 1}});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->setStructuralIndexFlag(true).ok());
    // The file is read while the table is still open and without a flush, so the flag must have
    // been written by the call itself.
    EXPECT_EQ(readAll(path)[28], 0x01);
    ASSERT_TRUE(t->setStructuralIndexFlag(false).ok());
    EXPECT_EQ(readAll(path)[28], 0x00);
    EXPECT_EQ(t->dbfName(), [&] {
        std::string u = path;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A foreign table declaring an Integer field one byte wide: writing refuses instead of running
// past the field.
TEST(Table, NarrowBinaryFieldsOfForeignFilesAreRefused) {
    TempDir dir;
    std::string path = dir.file("narrow.dbf");
    // Built by hand: 32 bytes of header, one 32-byte field descriptor, the terminator and 263 zero
    // bytes, 328 in all. The record count stays zero.
    std::vector<std::uint8_t> b(32 + 32 + 1 + 263, 0);
    b[0] = 0x30;
    b[8] = static_cast<std::uint8_t>(b.size() & 0xFF);
    b[9] = static_cast<std::uint8_t>(b.size() >> 8);
    // A record of two bytes: the deletion mark and the single byte of the field.
    b[10] = 2;
    b[32] = 'X';
    // Within the descriptor, byte 11 is the type, byte 12 the offset in the record and byte 16 the
    // width. An integer normally takes four bytes; here it is given one.
    b[32 + 11] = 'I';
    b[32 + 12] = 1;
    b[32 + 16] = 1;
    b[64] = 0x0D;
    b.push_back(0x1A);
    writeAll(path, b);
    auto t = reopen(path);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank().ok());
    EXPECT_EQ(t->setValue(0, Value::int32(7)).number(), err::kDataTypeMismatch);
    // Reading is answered with 0 rather than an error, and without the bytes that would lie past
    // the end of the two-byte record.
    EXPECT_EQ(t->value(0)->integer, 0);
    ASSERT_TRUE(t->close().ok());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(Table, CreateDoesNotReplaceATableInUse) {
    TempDir dir;
    std::string path = dir.file("busy.dbf");
    auto t = makeTable(path, {{"A", 'C', 3}});
    ASSERT_TRUE(t && t->appendBlank().ok());
    std::vector<FieldSpec> other = {{"B", 'N', 2}};
    // The refused create must come before anything is written, since the open handle still relies
    // on the old file.
    EXPECT_EQ(Table::create(path, other).status().number(), err::kFileInUseByAnother);
    ASSERT_TRUE(t->close().ok());
    auto replaced = Table::create(path, other);
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ((*replaced)->recordCount(), 0u);
    // Both the count and the field name are checked, because an old file left in place would still
    // open as a valid table.
    EXPECT_EQ((*replaced)->fields()[0].name, "B");
}

// The engine on files in memory (what the fuzzer runs on): create, change, pack and open again,
// with nothing on the disk.
TEST(Table, RunsOnFilesKeptInMemory) {
    io::MemoryLayer memory;
    io::ScopedFileLayer scoped(memory);
    const std::string path = "/mem/m.dbf";
    {
        auto t = Table::create(path, std::vector<FieldSpec>{{"NAME", 'C', 8}, {"NOTE", 'M'}});
        ASSERT_TRUE(t.ok()) << t.error().message;
        for (const char* n : {"ann", "bob", "cy"}) {
            ASSERT_TRUE((*t)->appendBlank().ok());
            ASSERT_TRUE((*t)->setValue(0, Value::character(n)).ok());
            // The memo repeats the first letter of the name, so a record paired with the wrong
            // memo after the pack is easy to tell.
            ASSERT_TRUE((*t)->setValue(1, Value::character(std::string(100, n[0]))).ok());
        }
        ASSERT_TRUE((*t)->goTo(2).ok());
        ASSERT_TRUE((*t)->deleteRecord().ok());
        ASSERT_TRUE((*t)->pack().ok());
        ASSERT_TRUE((*t)->close().ok());
    }
    EXPECT_TRUE(memory.exists(path));
    EXPECT_TRUE(memory.exists("/mem/m.fpt"));
    // Asked of the system directly and not through the layer, so it shows that the table never
    // reached the disk.
    EXPECT_FALSE(std::filesystem::exists(path));
    auto t = Table::open(path, OpenMode{false, false});
    ASSERT_TRUE(t.ok()) << t.error().message;
    ASSERT_EQ((*t)->recordCount(), 2u);
    ASSERT_TRUE((*t)->goTo(2).ok());
    // With the second of three records deleted, the pack moves "cy" up to record 2, and its memo
    // must come along.
    EXPECT_EQ((*t)->textView(0).substr(0, 2), "cy");
    EXPECT_EQ(*(*t)->memoBytes(1), std::string(100, 'c'));
}

}  // namespace
}  // namespace engine
