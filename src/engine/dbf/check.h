// A file-level check of a table and its memo file, for the inspector's `check` and for repair
// tools: it reads the bytes directly, so it also reports tables that do not open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/dbf/header.h"

namespace engine::dbf {

struct CheckReport {
    bool headerOk = false;
    Header header;  // valid when headerOk
    std::uint64_t fileSize = 0;
    std::uint32_t recordsInFile = 0;    // what the file size holds
    std::string memoPath;               // "" when none
    std::uint32_t memoPointers = 0;     // non-empty memo pointers followed
    std::vector<std::string> problems;  // damage: the table needs repair
    std::vector<std::string> notes;     // harmless deviations other writers produce
};

// Error only when the file cannot be read at all (missing, access denied).
Result<CheckReport> checkTable(std::string_view path);

}  // namespace engine::dbf
