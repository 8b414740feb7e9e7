// An index file shared by two handles (their byte-range locks conflict as two processes' do):
// the change counter, a size learned only when needed, and the undo of a change; the index
// lock's bounded wait for another program.
#include "engine/index/page_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/index/bytes.h"
#include "engine/index/held_byte.h"
#include "engine/io/change_journal.h"
#include "engine/io/fault_layer.h"
#include "engine/io/test_support.h"

namespace engine::index {
namespace {

using engine::testing::TempDir;

std::uint32_t counterOf(PageFile& f) {
    std::uint8_t b[4];
    EXPECT_TRUE(f.read(8, b).ok());
    return readBe32(b);
}

std::vector<std::uint8_t> filled(std::uint8_t v) { return std::vector<std::uint8_t>(512, v); }

TEST(PageFile, TwoHandlesSeeEachOthersChangesAndCountThem) {
    TempDir dir;
    std::string path = dir.file("two.cdx");
    {
        auto f = io::File::open(path, io::Access::Create);
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE(f->writeAt(0, std::vector<std::uint8_t>(1024, 0)).ok());
    }
    auto a = PageFile::open(path, PageFile::Mode::ReadWrite);
    auto b = PageFile::open(path, PageFile::Mode::ReadWrite);
    ASSERT_TRUE(a.ok() && b.ok());
    PageFile& pa = **a;
    PageFile& pb = **b;
    ASSERT_TRUE(pa.lock().ok());
    ASSERT_TRUE(pa.page(512).ok());  // cached from here on
    ASSERT_TRUE(pa.unlock(false).ok());

    // B grows the file and changes the page A has in its cache.
    ASSERT_TRUE(pb.lock().ok());
    EXPECT_FALSE(pb.changedSinceLastLock());
    auto grown = pb.append(2);
    ASSERT_TRUE(grown.ok());
    EXPECT_EQ(*grown, 1024u);
    ASSERT_TRUE(pb.write(1536, filled(0x11)).ok());
    ASSERT_TRUE(pb.write(512, filled(0x22)).ok());
    ASSERT_TRUE(pb.unlock(true).ok());
    EXPECT_EQ(counterOf(pb), 1u);

    // A finds the change, reads past the size it knew and no stale page.
    ASSERT_TRUE(pa.lock().ok());
    EXPECT_TRUE(pa.changedSinceLastLock());
    auto page = pa.page(1536);
    ASSERT_TRUE(page.ok()) << page.status().error().message;
    EXPECT_EQ((*page)[0], 0x11);
    EXPECT_EQ((*pa.page(512))[511], 0x22);
    EXPECT_EQ(pa.size(), 2048u);
    EXPECT_FALSE(pa.page(2048).ok());  // past the end all the same
    // A change put back leaves the file, the cache and the counter as they were.
    pa.beginUndo();
    ASSERT_TRUE(pa.write(512, filled(0x33)).ok());
    ASSERT_TRUE(pa.write(2048, filled(0x44)).ok());
    ASSERT_TRUE(pa.rollbackUndo().ok());
    EXPECT_EQ((*pa.page(512))[100], 0x22);
    EXPECT_EQ(pa.size(), 2048u);
    ASSERT_TRUE(pa.unlock(false).ok());
    EXPECT_EQ(counterOf(pa), 1u);

    ASSERT_TRUE(pb.lock().ok());
    EXPECT_FALSE(pb.changedSinceLastLock());
    EXPECT_EQ(pb.size(), 2048u);
    EXPECT_EQ((*pb.page(512))[0], 0x22);
    ASSERT_TRUE(pb.unlock(false).ok());

    // A write over the counter itself (a new header) is counted from what it wrote.
    ASSERT_TRUE(pa.lock().ok());
    std::vector<std::uint8_t> header(16, 0);
    header[11] = 7;
    ASSERT_TRUE(pa.write(0, header).ok());
    ASSERT_TRUE(pa.unlock(true).ok());
    ASSERT_TRUE(pb.lock().ok());
    EXPECT_TRUE(pb.changedSinceLastLock());
    EXPECT_EQ(counterOf(pb), 8u);
    ASSERT_TRUE(pb.unlock(true).ok());
    // What A has cached holds only under the lock, which finds B's count.
    ASSERT_TRUE(pa.lock().ok());
    EXPECT_TRUE(pa.changedSinceLastLock());
    EXPECT_EQ(counterOf(pa), 9u);
    ASSERT_TRUE(pa.unlock(false).ok());
}

// A page not cached comes with the rest of its 4 KiB block in one read; what came with it is
// kept in step with this handle's writes and dropped on another handle's change, and a file
// that ends inside the block (pages reserved, not yet written) still answers its pages.
TEST(PageFile, ReadsTheBlockAroundAPageAndKeepsItInStep) {
    TempDir dir;
    std::string path = dir.file("block.cdx");
    constexpr std::uint32_t kPages = 20;
    {
        auto f = io::File::open(path, io::Access::Create);
        ASSERT_TRUE(f.ok());
        std::vector<std::uint8_t> bytes(kPages * 512 + 100);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i / 512 + 1);
        ASSERT_TRUE(f->writeAt(0, bytes).ok());
    }
    auto a = PageFile::open(path, PageFile::Mode::ReadWrite);
    auto b = PageFile::open(path, PageFile::Mode::ReadWrite);
    auto raw = io::File::open(path, io::Access::ReadWrite);
    ASSERT_TRUE(a.ok() && b.ok() && raw.ok());
    PageFile& pa = **a;
    // Pages reserved past the end: the last block reads short, its whole pages still come.
    auto reserved = pa.reserve(4);
    ASSERT_TRUE(reserved.ok());
    for (std::uint32_t n : {19u, 9u, 12u}) {
        auto page = pa.page(n * 512);
        ASSERT_TRUE(page.ok()) << n << ": " << page.status().error().message;
        EXPECT_EQ((*page)[0], n + 1);
        EXPECT_EQ((*page)[511], n + 1);
    }
    EXPECT_FALSE(pa.page(20 * 512).ok());  // 100 bytes of it in the file
    EXPECT_FALSE(pa.page(*reserved + 512).ok());

    // Pages 13 and 16 came with pages 9 and 19: a change behind the handle's back is not seen
    // there, while page 3 of a block not read yet shows it.
    for (std::uint32_t n : {13u, 16u, 3u}) ASSERT_TRUE(raw->writeAt(n * 512, filled(0x77)).ok());
    EXPECT_EQ((*pa.page(13 * 512))[0], 14);
    EXPECT_EQ((*pa.page(16 * 512))[0], 17);
    EXPECT_EQ((*pa.page(3 * 512))[0], 0x77);
    EXPECT_EQ((*pa.page(4 * 512))[0], 5);
    // This handle's writes reach what came along.
    ASSERT_TRUE(pa.write(14 * 512 + 10, filled(0x55)).ok());
    EXPECT_EQ((*pa.page(14 * 512))[9], 15);
    EXPECT_EQ((*pa.page(14 * 512))[10], 0x55);
    EXPECT_EQ((*pa.page(15 * 512))[9], 0x55);
    EXPECT_EQ((*pa.page(15 * 512))[10], 16);

    // Another handle's change under the lock: the block is read again.
    PageFile& pb = **b;
    ASSERT_TRUE(pa.lock().ok());
    ASSERT_TRUE(pa.unlock(false).ok());
    ASSERT_TRUE(pb.lock().ok());
    ASSERT_TRUE(pb.write(18 * 512, filled(0x66)).ok());
    ASSERT_TRUE(pb.unlock(true).ok());
    ASSERT_TRUE(pa.lock().ok());
    EXPECT_TRUE(pa.changedSinceLastLock());
    EXPECT_EQ((*pa.page(17 * 512))[0], 18);
    EXPECT_EQ((*pa.page(18 * 512))[0], 0x66);
    EXPECT_EQ((*pa.page(16 * 512))[0], 0x77);
    ASSERT_TRUE(pa.unlock(false).ok());
}

// Another program holds the index lock byte with a plain lock of its own: the lock is waited
// for as long as the lock wait says and then fails with 108; once the program lets go it is
// taken.
TEST(PageFile, TheIndexLockWaitsForAnotherProgramOnlySoLong) {
    TempDir dir;
    std::string path = dir.file("held.cdx");
    {
        auto f = io::File::open(path, io::Access::Create);
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE(f->writeAt(0, std::vector<std::uint8_t>(1024, 0)).ok());
    }
    testing::HeldByte other(path, 0x7FFFFFFE);
    ASSERT_TRUE(other.held());

    auto f = PageFile::open(path, PageFile::Mode::ReadWrite);
    ASSERT_TRUE(f.ok());
    PageFile& pf = **f;
    using Clock = std::chrono::steady_clock;
    for (int waitMs : {0, 150}) {
        pf.setLockWait(waitMs);
        auto start = Clock::now();
        Status st = pf.lock();
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().number, err::kFileInUseByAnother);
        EXPECT_EQ(st.error().message, "File is in use by another user.");
        EXPECT_GE(took.count(), waitMs);
        EXPECT_LT(took.count(), waitMs + 5000);
    }
    // The program lets go while we wait.
    pf.setLockWait(30'000);
    EXPECT_TRUE(other.release());
    Status st = pf.lock();
    EXPECT_TRUE(st.ok()) << st.error().message;
    EXPECT_TRUE(pf.unlock(false).ok());
}

// Inside a journaled change an index file's writes wait in the cache: a page written twice
// reaches the file once, after one journal write of what the pages held; a read that needs the
// file first sends them there, a failure of that is never lost, and a change taken back leaves
// the file as it was.
TEST(PageFile, AJournaledChangesWritesGoOutTogether) {
    TempDir dir;
    const std::string path = dir.file("batch.cdx");
    {
        auto f = io::File::open(path, io::Access::Create);
        ASSERT_TRUE(f.ok());
        std::vector<std::uint8_t> bytes(4 * 512);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i / 512 + 1);
        ASSERT_TRUE(f->writeAt(0, bytes).ok());
    }
    io::FaultLayer layer;  // counts the writes
    io::ScopedFileLayer scoped(layer);
    auto opened = PageFile::open(path, PageFile::Mode::ReadWrite);
    auto raw = io::File::open(path, io::Access::Read);
    ASSERT_TRUE(opened.ok() && raw.ok());
    PageFile& f = **opened;
    const auto onDisk = [&](std::uint64_t at) {
        std::uint8_t b = 0;
        EXPECT_TRUE(raw->readExact(at, std::span<std::uint8_t>(&b, 1)).ok());
        return b;
    };
    io::ChangeJournal journal(dir.file("batch.dbf"));
    io::JournalScope current(&journal);

    journal.begin();
    f.beginUndo();
    ASSERT_TRUE(f.page(512).ok());
    layer.disarm();
    ASSERT_TRUE(f.write(512, filled(0x21)).ok());
    ASSERT_TRUE(f.write(512, filled(0x22)).ok());
    ASSERT_TRUE(f.write(1024 + 10, std::vector<std::uint8_t>(20, 0x33)).ok());
    EXPECT_EQ(layer.writes(), 0);
    EXPECT_EQ(onDisk(512), 2);
    EXPECT_EQ((*f.page(512))[0], 0x22);  // the cache has them meanwhile
    ASSERT_TRUE(f.flushPending().ok());
    EXPECT_EQ(layer.writes(), 3);  // the journal once, then each range once
    EXPECT_EQ(onDisk(512), 0x22);
    EXPECT_EQ(onDisk(1024 + 10), 0x33);
    EXPECT_EQ(onDisk(1024 + 9), 3);
    f.endUndo();
    ASSERT_TRUE(journal.end().ok());

    // A read past the cache finds the file holding what the change wrote.
    journal.begin();
    f.beginUndo();
    ASSERT_TRUE(f.write(1536, filled(0x44)).ok());
    f.dropCache();
    std::uint8_t got[2] = {};
    ASSERT_TRUE(f.read(1536 + 511, std::span<std::uint8_t>(got, 1)).ok());
    EXPECT_EQ(got[0], 0x44);
    EXPECT_EQ(onDisk(1536), 0x44);
    f.endUndo();
    ASSERT_TRUE(journal.end().ok());

    // A flush that fails, whoever set it off (here a read past the cache), is answered by
    // every later one until the change is taken back.
    journal.begin();
    f.beginUndo();
    ASSERT_TRUE(f.write(1536, filled(0x66)).ok());
    layer.arm(io::Fault::FailWrite, 1);
    f.dropCache();
    EXPECT_FALSE(f.read(1536, std::span<std::uint8_t>(got, 1)).ok());
    layer.disarm();
    EXPECT_FALSE(f.flushPending().ok());
    EXPECT_FALSE(f.write(0, filled(0x67)).ok());
    EXPECT_EQ(layer.writes(), 0);
    ASSERT_TRUE(f.rollbackUndo().ok());
    ASSERT_TRUE(journal.end().ok());
    EXPECT_EQ(onDisk(1536), 0x44);

    // Taken back before it went out: nothing is written.
    journal.begin();
    f.beginUndo();
    layer.disarm();
    ASSERT_TRUE(f.write(0, filled(0x55)).ok());
    ASSERT_TRUE(f.rollbackUndo().ok());
    EXPECT_EQ(layer.writes(), 0);
    ASSERT_TRUE(journal.end().ok());
    EXPECT_EQ(onDisk(0), 1);
    EXPECT_EQ((*f.page(0))[0], 1);
}

}  // namespace
}  // namespace engine::index
