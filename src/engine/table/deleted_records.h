// The records of a table that carry the deletion mark, read from the file in large blocks
// (the first byte of each record) without loading the records one by one. What a view needs to
// know how many records SET DELETED ON leaves, and which, without a navigation over the table.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/error.h"

namespace engine {

class Table;

// The record numbers of TABLE's deleted records, in ascending order. The record in the table's
// buffer counts as its buffer says (a change not written yet included).
Result<std::vector<std::uint32_t>> deletedRecords(const Table& table);

}  // namespace engine
