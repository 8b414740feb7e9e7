// The syntax tree of an expression, as the parser builds it and the compiler reads it.
// Internal to the expression module.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/base/value.h"
#include "engine/expr/lexer.h"

namespace engine::expr {

enum class NodeKind : unsigned char {
    Constant,  // value
    Name,      // alias/parts/memvar; call with args when it ends in "(...)" after a dot
    Call,      // function by name (name = parts[0]) with args
    Unary,     // op (Minus, Plus, Not) with args[0]
    Binary,    // op with args[0], args[1]
    Assign,    // statement: args[0] is the Name target, args[1] the value
};

struct Node {
    NodeKind kind = NodeKind::Constant;
    Tok op = Tok::End;
    int pos = 0;
    int depth = 1;  // height of the subtree
    Value value;
    std::string_view alias;
    std::vector<std::string_view> parts;
    bool memvar = false;
    bool call = false;
    std::vector<std::unique_ptr<Node>> args;
};

using NodePtr = std::unique_ptr<Node>;

}  // namespace engine::expr
