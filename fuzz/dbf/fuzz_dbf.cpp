// libFuzzer target for the table and memo readers. The input is split into a table file and a
// memo file (the first two bytes give the table's length), kept in memory; the file check runs,
// the first records and the last one are read value by value (every record goes through the
// same code: more of them add time, not paths), and a blank record is appended and filled.
#include <cstdint>
#include <string>

#include "engine/dbf/check.h"
#include "engine/io/memory_layer.h"
#include "engine/table/table.h"

namespace {

// Records read value by value at the start of the table (and the last one besides).
constexpr std::uint32_t kRecordsRead = 16;

// The files live in memory: nothing is written to the disk for an input.
engine::io::MemoryLayer& memory() {
    // Inputs are small; files of a few MiB reach every path of a far offset.
    static engine::io::MemoryLayer layer(std::uint64_t{4} << 20);
    static engine::io::ScopedFileLayer scoped(layer);
    return layer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t split = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const std::string dbfPath = "/fuzz/t.dbf";
    engine::io::MemoryLayer& files = memory();
    files.clear();
    files.put(dbfPath, {data + 2, split});
    files.put("/fuzz/t.fpt", {data + 2 + split, size - 2 - split});
    files.put("/fuzz/t.dbt", {data + 2 + split, size - 2 - split});

    (void)engine::dbf::checkTable(dbfPath);
    {
        // A shared open lets the count run one record past the file; reads stay inside it.
        auto shared = engine::Table::open(dbfPath, engine::OpenMode{false, true});
        if (shared.ok()) {
            engine::Table& s = **shared;
            const std::uint32_t count = s.recordCount();
            std::uint32_t n = std::min<std::uint32_t>(count, kRecordsRead);
            for (std::uint32_t r = 1; r <= n + 1; ++r) {
                if (!s.goTo(r == n + 1 && count > n ? count : r).ok()) break;
                for (int i = 0; i < s.fieldCount(); ++i) (void)s.value(i);
            }
            (void)s.refresh();
            (void)s.close();
        }
    }
    auto table = engine::Table::open(dbfPath, engine::OpenMode{true, false});
    if (!table.ok()) return 0;
    engine::Table& t = **table;
    const std::uint32_t count = t.recordCount();
    std::uint32_t n = std::min<std::uint32_t>(count, kRecordsRead);
    for (std::uint32_t r = 1; r <= n + (count > n ? 1 : 0); ++r) {
        if (!t.goTo(r > n ? count : r).ok()) break;
        (void)t.isDeleted();
        for (int i = 0; i < t.fieldCount(); ++i) {
            (void)t.value(i);
            (void)t.textView(i);
        }
    }
    if (!t.readOnly() && t.appendBlank().ok()) {
        for (int i = 0; i < t.fieldCount(); ++i) {
            (void)t.setValue(i, engine::Value::character("fuzz"));
            (void)t.setValue(i, engine::Value::num(12.5));
        }
    }
    (void)t.close();
    return 0;
}
