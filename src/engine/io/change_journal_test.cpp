#include "engine/io/change_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/io/fs.h"
#include "engine/io/test_support.h"
#include "engine/table/table.h"

namespace engine {
namespace {

using engine::testing::readAll;
using engine::testing::TempDir;
using engine::testing::writeAll;

// The hash journals of earlier versions were written with: one chain of steps over 8-byte words.
std::uint64_t chainHash(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 1469598103934665603ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes.data() + i, 8);
        h = (h ^ w) * 1099511628211ull;
        h ^= h >> 29;
    }
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A journal record, as an earlier version wrote it, of a write of NEW_BYTES over OLD_BYTES at
// OFFSET of FILE (SIZE bytes long when the change began).
std::vector<std::uint8_t> chainRecord(const std::string& file, std::uint64_t size,
                                      std::uint64_t offset,
                                      const std::vector<std::uint8_t>& oldBytes,
                                      const std::vector<std::uint8_t>& newBytes) {
    std::vector<std::uint8_t> r;
    put(r, 1, 8);
    put(r, file.size(), 2);
    r.insert(r.end(), file.begin(), file.end());
    put(r, size, 8);
    put(r, offset, 8);
    put(r, oldBytes.size(), 4);
    r.insert(r.end(), oldBytes.begin(), oldBytes.end());
    put(r, newBytes.size(), 4);
    put(r, chainHash(newBytes), 8);
    const std::uint64_t h = chainHash(r);
    put(r, static_cast<std::uint32_t>(h ^ (h >> 32)), 4);
    return r;
}

// A change an earlier version left half-made is taken back from its journal when the file holds
// what the change wrote, and left alone when someone wrote something else there since.
TEST(ChangeJournal, TakesBackWhatAnEarlierVersionJournaled) {
    struct Case {
        const char* name;
        bool writtenSince;  // another write changed the record after the change
    };
    for (const Case& c : {Case{"half-made", false}, Case{"changed since", true}}) {
        TempDir dir;
        const std::string path = dir.file("t.dbf");
        {
            const FieldSpec fields[] = {{"NAME", 'C', 40}, {"N", 'N', 6}};
            Result<std::unique_ptr<Table>> t = Table::create(path, fields, {});
            ASSERT_TRUE(t.ok());
            const Table::FieldValue row[] = {{0, Value::character("first")}, {1, Value::num(1)}};
            ASSERT_TRUE((*t)->appendValues(row).ok());
            ASSERT_TRUE((*t)->close().ok());
        }
        const std::vector<std::uint8_t> sound = readAll(path);
        const std::size_t at = sound[8] | (sound[9] << 8);
        const std::size_t length = sound[10] | (sound[11] << 8);
        const std::vector<std::uint8_t> oldBytes(sound.begin() + at, sound.begin() + at + length);
        std::vector<std::uint8_t> newBytes = oldBytes;
        std::memcpy(newBytes.data() + 1, "second", 6);
        std::vector<std::uint8_t> onDisk = sound;
        std::copy(newBytes.begin(), newBytes.end(), onDisk.begin() + at);
        if (c.writtenSince) std::memcpy(onDisk.data() + at + 1, "third!", 6);
        writeAll(path, onDisk);
        writeAll(path + ".0.kcj", chainRecord("t.dbf", sound.size(), at, oldBytes, newBytes));

        Result<std::unique_ptr<Table>> t = Table::open(path, {});
        ASSERT_TRUE(t.ok()) << c.name;
        ASSERT_TRUE((*t)->close().ok());
        EXPECT_EQ(readAll(path), c.writtenSince ? onDisk : sound) << c.name;
        EXPECT_FALSE(io::fileExists(path + ".0.kcj")) << c.name;
    }
}

}  // namespace
}  // namespace engine
