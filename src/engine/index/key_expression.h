// Key and FOR expressions of an index, compiled once against a work area and evaluated on its
// table's current record, by the expression language's session binding. A name qualified by
// the table's file name (CUSTOMER.NAME, as index files written elsewhere have it) names the
// area the table is open in, whatever its alias.
#pragma once

#include <memory>
#include <string_view>

#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine {
class WorkArea;
}

namespace engine::index {

class KeyExpression {
public:
    virtual ~KeyExpression() = default;
    // Evaluates on the current record of the area it was compiled for.
    virtual Status eval(Value& out) = 0;
    // FOR clauses: a logical result (null counts as false); anything else is error 9.
    Result<bool> evalBool();
    // Whether the expression is one field and nothing else (see bind::CompiledExpr).
    virtual bool oneField(WorkArea*& /*area*/, int& /*index*/) const { return false; }

private:
    Value m_scratch;
};

// Compiles TEXT for AREA.
Result<std::unique_ptr<KeyExpression>> compileKeyExpression(std::string_view text, WorkArea& area);

}  // namespace engine::index
