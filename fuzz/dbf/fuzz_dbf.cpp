// libFuzzer target for the table and memo readers. The input is split into a table file and a
// memo file (the first two bytes give the table's length), kept in memory; every record and
// value is read, the file check runs, and a blank record is appended and filled.
#include <cstdint>
#include <string>

#include "engine/dbf/check.h"
#include "engine/io/memory_layer.h"
#include "engine/table/table.h"

namespace {

// The files live in memory: nothing is written to the disk for an input.
engine::io::MemoryLayer& memory() {
    static engine::io::MemoryLayer layer;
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
            std::uint32_t n = std::min<std::uint32_t>(s.recordCount(), 200);
            for (std::uint32_t r = 1; r <= n + 1; ++r) {
                if (!s.goTo(r).ok()) break;
                for (int i = 0; i < s.fieldCount(); ++i) (void)s.value(i);
            }
            (void)s.refresh();
            (void)s.close();
        }
    }
    auto table = engine::Table::open(dbfPath, engine::OpenMode{true, false});
    if (!table.ok()) return 0;
    engine::Table& t = **table;
    std::uint32_t n = std::min<std::uint32_t>(t.recordCount(), 2000);
    for (std::uint32_t r = 1; r <= n; ++r) {
        if (!t.goTo(r).ok()) break;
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
