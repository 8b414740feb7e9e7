// Key and FOR expressions of an index, compiled once against a work area and evaluated on its
// table's current record.
//
// The expression language proper lives elsewhere; until a full compiler is installed through
// setKeyCompiler, a built-in one handles what index keys are made of: fields (with or without an
// alias), text and number literals, + and - of text and numbers, comparisons, ! / .NOT. / .AND.
// / .OR., and the functions UPPER, LOWER, TRIM, RTRIM, LTRIM, ALLTRIM, LEFT, RIGHT, SUBSTR, PADR,
// PADL, DTOS, STR, RECNO, DELETED, EMPTY and IIF.
#pragma once

#include <functional>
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

private:
    Value m_scratch;
};

using KeyCompiler =
    std::function<Result<std::unique_ptr<KeyExpression>>(std::string_view text, WorkArea& area)>;

// Compiles TEXT for AREA with the installed compiler (the built-in one when none).
Result<std::unique_ptr<KeyExpression>> compileKeyExpression(std::string_view text, WorkArea& area);
// Installs COMPILER for every later compile (an empty function restores the built-in one).
void setKeyCompiler(KeyCompiler compiler);
// The built-in compiler.
Result<std::unique_ptr<KeyExpression>> compileSimpleExpression(std::string_view text,
                                                               WorkArea& area);

}  // namespace engine::index
