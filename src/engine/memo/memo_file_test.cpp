/*
 * Writes memos through MemoFile in temporary directories and checks both what it reads back and
 * the raw bytes on disk. Each test lets the MemoFile go out of scope before it examines the bytes,
 * then compares them with the expected layout or damages them. Damaged files are opened again to
 * see that opening or reading reports an error instead of data.
 */
#include "engine/memo/memo_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/io/test_support.h"

namespace engine::memo {
namespace {

using engine::testing::readAll;
using engine::testing::TempDir;
using engine::testing::writeAll;

TEST(MemoFile, BlockSizesAndFirstBlocks) {
    TempDir dir;
    // The first block is 512 divided by the block size, rounded up, so memos stay clear of the
    // first 512 bytes: size 100 gives 6, because block 5 would start at 500.
    struct Case {
        std::uint16_t blockSize;
        std::uint32_t first;
    } cases[] = {{64, 8}, {512, 1}, {1, 512}, {100, 6}, {32, 16}};
    for (const Case& c : cases) {
        std::string name = "b";
        name += std::to_string(c.blockSize);
        name += ".fpt";
        std::string path = dir.file(name);
        auto m = MemoFile::create(path, dbf::MemoKind::Fpt, c.blockSize);
        ASSERT_TRUE(m.ok());
        EXPECT_EQ((*m)->firstBlock(), c.first) << c.blockSize;
        Result<std::uint32_t> b = (*m)->write("Hello", kTypeText, 0);
        ASSERT_TRUE(b.ok());
        EXPECT_EQ(*b, c.first);
        EXPECT_EQ((*m)->read(*b)->data, "Hello");
        EXPECT_EQ(*(*m)->nextFree(), c.first + (*m)->blocksFor(5));
    }
    // The worked example: block size 64, "Hello" in block 8, next free 9.
    std::vector<std::uint8_t> fpt = readAll(dir.file("b64.fpt"));
    ASSERT_EQ(fpt.size(), 9u * 64);
    // Numbers are big-endian here: next free block 9 in the first four bytes, block size 64 in the
    // last two.
    const std::uint8_t head[] = {0, 0, 0, 9, 0, 0, 0, 64};
    EXPECT_EQ(0, std::memcmp(fpt.data(), head, 8));
    const std::uint8_t block[] = {0, 0, 0, 1, 0, 0, 0, 5, 'H', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(0, std::memcmp(fpt.data() + 512, block, sizeof block));
}

TEST(MemoFile, BadPointersAndLengthsAreErrors) {
    TempDir dir;
    std::string path = dir.file("m.fpt");
    {
        auto m = MemoFile::create(path, dbf::MemoKind::Fpt, 64);
        ASSERT_TRUE(m.ok());
        ASSERT_TRUE((*m)->write("abc", kTypeText, 0).ok());
    }
    std::vector<std::uint8_t> bytes = readAll(path);
    // This is the top byte of the big-endian length, so 3 becomes 0x7F000003.
    bytes[512 + 4] = 0x7F;  // length far past the end of the file
    writeAll(path, bytes);
    auto m = MemoFile::open(path, dbf::MemoKind::Fpt, false);
    ASSERT_TRUE(m.ok());
    // Block 8 has the damaged length, 9 starts where the file ends, 3 lies within the first 512
    // bytes, and the last one times 64 exceeds 32 bits.
    for (std::uint32_t block : {8u, 9u, 3u, 0xFFFFFFFFu}) {
        Result<MemoBlock> r = (*m)->read(block);
        ASSERT_FALSE(r.ok()) << block;
        EXPECT_EQ(r.error().number, err::kMemoFileInvalid) << block;
    }
    bytes[6] = bytes[7] = 0;  // block size 0
    writeAll(path, bytes);
    EXPECT_EQ(MemoFile::open(path, dbf::MemoKind::Fpt, false).status().number(),
              err::kMemoFileInvalid);
    writeAll(path, {1, 2});
    EXPECT_EQ(MemoFile::open(path, dbf::MemoKind::Fpt, false).status().number(),
              err::kMemoFileInvalid);
}

TEST(MemoFile, DbtMemosOfBothDbaseStyles) {
    TempDir dir;
    for (dbf::MemoKind kind : {dbf::MemoKind::Dbt3, dbf::MemoKind::Dbt4}) {
        std::string path = dir.file(kind == dbf::MemoKind::Dbt3 ? "three.dbt" : "four.dbt");
        auto m = MemoFile::create(path, kind, 0);
        ASSERT_TRUE(m.ok());
        EXPECT_EQ((*m)->blockSize(), 512);
        Result<std::uint32_t> a = (*m)->write(std::string(600, 'a'), kTypeText, 0);
        // The 600 bytes take blocks 1 and 2. Passing block 1 as the old memo lets the dBASE IV
        // style write there again, while the dBASE III style moves on to block 3.
        Result<std::uint32_t> b = (*m)->write("short", kTypeText, *a);
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_EQ(*a, 1u);
        // dBASE III memos have no length: a replacement is always appended.
        EXPECT_EQ(*b, kind == dbf::MemoKind::Dbt3 ? 3u : 1u);
        EXPECT_EQ((*m)->read(*a)->data,
                  kind == dbf::MemoKind::Dbt3 ? std::string(600, 'a') : std::string("short"));
        EXPECT_EQ((*m)->read(*b)->data, "short");
    }
    std::vector<std::uint8_t> three = readAll(dir.file("three.dbt"));
    EXPECT_EQ(three[512 + 600], 0x1A);
    EXPECT_EQ(three[512 + 601], 0x1A);
    std::vector<std::uint8_t> four = readAll(dir.file("four.dbt"));
    // The length is little-endian and counts the eight header bytes: 8 + 5 = 13.
    const std::uint8_t mark[] = {0xFF, 0xFF, 0x08, 0x00, 13, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(four.data() + 512, mark, 8));
}

}  // namespace
}  // namespace engine::memo
