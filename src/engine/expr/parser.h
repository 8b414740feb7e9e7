// Builds the syntax tree of an expression from its tokens. Internal to the expression module.
#pragma once

#include <string_view>

#include "engine/base/error.h"
#include "engine/expr/ast.h"
#include "engine/expr/settings.h"

namespace engine::expr {

// Parses TEXT whole. With STATEMENT, a top-level "name = value" becomes an assignment.
// Literal dates without "^" are read in the order of SETTINGS.
Result<NodePtr> parse(std::string_view text, bool statement, const Settings& settings);

}  // namespace engine::expr
