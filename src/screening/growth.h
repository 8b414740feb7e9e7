// The growth-rate functions that custom-field formulas call by name: compound growth per period
// between a start and a finish value, and a null test.
#pragma once

#include <span>

#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine::expr {
class FunctionRegistry;
}

namespace screening {

// Growth(finish, start, periods): the compound growth per period in percent, as text of 6
// characters ("  12.3"), or null. Fewer than three arguments, a null finish or start, a
// non-number argument (texts are read as VAL() reads them) or zero periods give null.
engine::Value Growth(std::span<const engine::Value> args);
// GrowthRange(growth): the number when it lies within -999.9 to 999.9, else null.
engine::Value GrowthRange(const engine::Value& growth);
// GrowthRate(finish, start, periods): the number read from Growth's text (one decimal), or null.
engine::Value GrowthRate(std::span<const engine::Value> args);
// IsFieldNull(value): 0 for a null value, 1 for any other.
engine::Value IsFieldNull(const engine::Value& value);

// Forms that write into OUT (reusing its storage), as the expression evaluator calls them.
void growthInto(std::span<const engine::Value> args, engine::Value& out);
void growthRateInto(std::span<const engine::Value> args, engine::Value& out);

// Registers the four functions under their names; nullptr: the process-wide registry. A program
// that links growth.cpp has them in the process-wide registry already (a static registrar).
void registerGrowthFunctions(engine::expr::FunctionRegistry* registry = nullptr);

}  // namespace screening
