// libFuzzer target for kdbf repair. The input is a table and its memo file, split as the
// table/memo target splits it (the first two bytes give the table's length), kept in memory.
// A repair never crashes; when it mends the table, every record the mutated file held (as
// far as its count and its size both reach) is still there with the same deletion flag and
// the same bytes in every field but the memo pointers it may have emptied, and a second
// repair finds nothing left to do.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/io/memory_layer.h"
#include "repair.h"

namespace {

engine::io::MemoryLayer& memory() {
    // Inputs are small; files of a few MiB reach every path of a far offset.
    static engine::io::MemoryLayer layer(std::uint64_t{4} << 20);
    static engine::io::ScopedFileLayer scoped(layer);
    return layer;
}

struct Layout {
    std::size_t headerLength = 0, recordLength = 0;
    std::uint32_t held = 0;                // records within both the count and the file
    std::vector<std::uint8_t> notPointer;  // per byte of a record: 1 unless in a memo field
};

// What the bytes of BYTES say of the table's records, without the engine.
bool layoutOf(const std::vector<std::uint8_t>& bytes, Layout& l) {
    if (bytes.size() < 32) return false;
    l.headerLength = bytes[8] | (bytes[9] << 8);
    l.recordLength = bytes[10] | (bytes[11] << 8);
    if (l.recordLength == 0 || l.headerLength < 33 || l.headerLength > bytes.size()) return false;
    const std::uint32_t count = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) |
                                (static_cast<std::uint32_t>(bytes[7]) << 24);
    const std::uint64_t inFile = (bytes.size() - l.headerLength) / l.recordLength;
    l.held = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, inFile));
    l.notPointer.assign(l.recordLength, 1);
    std::size_t offset = 1;
    for (std::size_t d = 32; d + 32 <= l.headerLength && bytes[d] != 0x0D; d += 32) {
        const char type = static_cast<char>(std::toupper(bytes[d + 11]));
        // Long character fields keep the length's high byte where the decimals go.
        const std::size_t length = bytes[d + 16] + (type == 'C' ? 256u * bytes[d + 17] : 0u);
        if (type == 'M' || type == 'G' || type == 'P' || type == 'W')
            for (std::size_t i = offset; i < offset + length && i < l.recordLength; ++i)
                l.notPointer[i] = 0;
        offset += length;
    }
    return true;
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    auto f = engine::io::File::open(path, engine::io::Access::Read);
    if (!f.ok()) return {};
    auto size = f->size();
    if (!size.ok() || *size > (64u << 20)) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(*size));
    if (!f->readExact(0, out).ok()) return {};
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t split = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    engine::io::MemoryLayer& files = memory();
    files.clear();
    const std::string dbf = "/fuzz/t.dbf";
    files.put(dbf, {data + 2, split});
    files.put("/fuzz/t.fpt", {data + 2 + split, size - 2 - split});
    const std::vector<std::uint8_t> before(data + 2, data + 2 + split);

    kdbf::RepairOptions o;
    o.path = dbf;
    o.quiet = true;
    kdbf::RepairReport r;
    const int status = kdbf::repairTable(o, r);
    if (status < 0 || status > 2) std::abort();
    if (status != 1) return 0;

    const std::vector<std::uint8_t> after = bytesOf(dbf);
    Layout a, b;
    if (!layoutOf(after, b)) std::abort();
    if (!layoutOf(before, a)) return 0;  // a record length mended from nothing
    // A record length mended from the fields reads the records anew: nothing to compare.
    if (a.recordLength != b.recordLength || a.headerLength != b.headerLength) return 0;
    // Nor does a field list mended (a terminator written, a displacement set).
    if (!std::equal(before.begin() + 32, before.begin() + static_cast<long>(a.headerLength),
                    after.begin() + 32))
        return 0;
    if (b.held < a.held) std::abort();  // a record lost
    for (std::uint32_t n = 0; n < a.held; ++n) {
        const std::size_t at = a.headerLength + std::size_t{n} * a.recordLength;
        for (std::size_t i = 0; i < a.recordLength; ++i)
            if (a.notPointer[i] && before[at + i] != after[at + i]) std::abort();
    }
    kdbf::RepairReport again;
    if (kdbf::repairTable(o, again) != 0) std::abort();
    return 0;
}
