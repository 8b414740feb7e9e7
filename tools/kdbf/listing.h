// Helpers of the inspector (kdbf tags, keys, seek, index, check, repair): opening a table with its
// index files, finding its structural file, showing keys and reading a key value from the command
// line.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/index/key_encoding.h"

namespace engine {
class Session;
class WorkArea;
}  // namespace engine

namespace kdbf {

// Opens PATH in SESSION (shared and read-only unless EXCLUSIVE) with its structural index,
// a compound file of the same name even when the header does not announce one, and EXTRA.
engine::Result<engine::WorkArea*> openForInspection(engine::Session& session,
                                                    const std::string& path,
                                                    const std::vector<std::string>& extra,
                                                    bool exclusive);

// The same, open for changes: shared unless EXCLUSIVE, every index open so that it is kept up
// to date.
engine::Result<engine::WorkArea*> openForChange(engine::Session& session, const std::string& path,
                                                const std::vector<std::string>& extra,
                                                bool exclusive);

// The compound file with TABLE's name beside it, whatever the case of its extension.
std::optional<std::filesystem::path> structuralFileOf(const std::string& table);

// A key shown as text: character keys trimmed, numbers, dates yyyy-mm-dd, .T./.F., .NULL.
std::string keyText(std::span<const std::uint8_t> key, engine::index::KeyType type, bool nullable);

// TEXT as a value of a key of TYPE: numbers, dates as yyyy-mm-dd or yyyymmdd (an empty date as
// "" or {}), logicals as
// T/F/.T./.F., text as given. Error 9 when TEXT does not read as that type.
engine::Result<engine::Value> parseKeyValue(std::string_view text, engine::index::KeyType type);

}  // namespace kdbf
