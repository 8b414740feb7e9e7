// libFuzzer target for the CSV reader. Any input reads to its end or to an error, fed in
// blocks of any size; and rows written from the cells read (every cell quoted) read back as
// the same cells.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "csv_reader.h"

namespace {

// The rows of TEXT, handed to the reader STEP bytes at a time.
bool readAll(std::string_view text, std::size_t step, std::vector<std::vector<std::string>>& out) {
    std::size_t at = 0;
    kdbf::CsvReader reader([&](char* buf, std::size_t size) -> engine::Result<std::size_t> {
        std::size_t n = std::min({size, step, text.size() - at});
        std::memcpy(buf, text.data() + at, n);
        at += n;
        return n;
    });
    kdbf::CsvRow row;
    while (true) {
        auto more = reader.next(row);
        if (!more.ok()) return false;
        if (!*more) return true;
        if (row.size == 0) std::abort();  // a row has at least one cell
        out.emplace_back(row.cells.begin(), row.cells.begin() + static_cast<long>(row.size));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 64;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::vector<std::string>> whole, stepped;
    const bool ok = readAll(text, 1 << 16, whole);
    if (readAll(text, step, stepped) != ok) std::abort();
    if (!ok) return 0;
    if (whole != stepped) std::abort();
    std::string written;
    for (const auto& row : whole) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) written += ',';
            written += '"';
            for (char c : row[i]) {
                if (c == '"') written += '"';
                written += c;
            }
            written += '"';
        }
        written += "\r\n";
    }
    std::vector<std::vector<std::string>> back;
    if (!readAll(written, 1 << 16, back) || back != whole) std::abort();
    return 0;
}
