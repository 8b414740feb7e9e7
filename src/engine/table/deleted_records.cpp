#include "engine/table/deleted_records.h"

#include <algorithm>
#include <span>

#include "engine/dbf/header.h"
#include "engine/io/file.h"
#include "engine/table/table.h"

namespace engine {

Result<std::vector<std::uint32_t>> deletedRecords(const Table& table) {
    const std::uint32_t recLen = table.recordLength();
    const std::uint32_t count = table.recordCount();
    std::vector<std::uint32_t> deleted;
    if (recLen == 0 || count == 0) return deleted;
    const std::uint32_t perBlock = std::max<std::uint32_t>(1, (1u << 20) / recLen);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(perBlock) * recLen);
    const io::File& file = table.file();
    for (std::uint32_t first = 1; first <= count; first += perBlock) {
        const std::uint32_t n = std::min(perBlock, count - first + 1);
        const std::uint64_t at = table.headerLength() + std::uint64_t{first - 1} * recLen;
        const std::span<std::uint8_t> want(block.data(), static_cast<std::size_t>(n) * recLen);
        KES_RETURN_IF_ERROR(file.readExact(at, want));
        for (std::uint32_t j = 0; j < n; ++j) {
            if (block[static_cast<std::size_t>(j) * recLen] == dbf::kDeleted) {
                deleted.push_back(first + j);
            }
        }
    }
    // The buffer may hold a mark (or its removal) the file does not have yet.
    const std::uint32_t here = table.recno();
    if (here >= 1 && here <= count && !table.atPhantom()) {
        const auto at = std::lower_bound(deleted.begin(), deleted.end(), here);
        const bool listed = at != deleted.end() && *at == here;
        if (table.isDeleted() && !listed) deleted.insert(at, here);
        if (!table.isDeleted() && listed) deleted.erase(at);
    }
    return deleted;
}

}  // namespace engine
