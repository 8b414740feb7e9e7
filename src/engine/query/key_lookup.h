// The rows of one table whose key equals a value: through an open index tag of the table whose
// key is the same expression, or through a hash of every key built in one pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/bind/compiled_expr.h"

namespace engine {
class WorkArea;
}

namespace engine::query {

class KeyLookup {
public:
    virtual ~KeyLookup() = default;

    // The records of the table whose key equals KEY, in record order, visible as SET DELETED
    // says. The table's buffer may be left on any record.
    virtual Status find(const Value& key, std::vector<std::uint32_t>& out) = 0;
    // Whether any visible record has KEY.
    virtual Result<bool> contains(const Value& key) = 0;
    // True when the lookup goes through an index tag.
    virtual bool indexed() const = 0;

    // A lookup in AREA's table on KEY_TEXT, already compiled as KEY (bare names in AREA).
    static Result<std::unique_ptr<KeyLookup>> make(WorkArea& area, std::string_view keyText,
                                                   bind::CompiledExpr key);
};

}  // namespace engine::query
