// Built-in functions on values of any type: nulls, emptiness, comparison lists.
#include "engine/expr/builtins.h"
#include "engine/expr/compare.h"

namespace engine::expr {
namespace {

bool isEmptyValue(const Value& v) {
    if (v.null) return false;
    switch (v.type) {
        case ValueType::Character:
            for (char c : v.text) {
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
            }
            return true;
        case ValueType::Binary:
            for (char c : v.text) {
                if (c != '\0') return false;
            }
            return true;
        case ValueType::Number:
            return v.number == 0;
        default:
            return v.integer == 0;
    }
}

Status extreme(std::span<Value> args, Value& out, int sign) {
    size_t best = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        int order = 0;
        if (!orderValues(args[i], args[best], order).ok()) return badArgument();
        if (order * sign > 0) best = i;
    }
    std::swap(out, args[best]);
    return {};
}

}  // namespace

Status fnEmpty(EvalContext&, std::span<Value> args, Value& out) {
    setLogical(out, isEmptyValue(args[0]));
    return {};
}

Status fnIsNull(EvalContext&, std::span<Value> args, Value& out) {
    setLogical(out, args[0].null);
    return {};
}

Status fnNvl(EvalContext&, std::span<Value> args, Value& out) {
    std::swap(out, args[0].null ? args[1] : args[0]);
    return {};
}

Status fnEvl(EvalContext&, std::span<Value> args, Value& out) {
    const bool useSecond = args[0].null || isEmptyValue(args[0]);
    std::swap(out, useSecond ? args[1] : args[0]);
    return {};
}

Status fnVarType(EvalContext&, std::span<Value> args, Value& out) {
    const Value& v = args[0];
    bool nullType = false;
    if (args.size() > 1) {
        if (args[1].type != ValueType::Logical) return badArgument();
        nullType = !args[1].null && args[1].integer != 0;
    }
    char letter = v.varType();
    if (v.null && nullType) letter = v.type == ValueType::Integer ? 'N' : static_cast<char>(v.type);
    setCharacter(out);
    out.text.assign(1, letter);
    return {};
}

Status fnBetween(EvalContext& ctx, std::span<Value> args, Value& out) {
    // As ">=" and "<=" would answer, text under SET EXACT included.
    bool low = false, high = false;
    if (!relate(args[0], args[1], Relation::Ge, ctx.settings->exact, low).ok() ||
        !relate(args[0], args[2], Relation::Le, ctx.settings->exact, high).ok()) {
        return Status::fail(err::kDataTypeMismatch);
    }
    setLogical(out, low && high);
    return {};
}

Status fnInList(EvalContext& ctx, std::span<Value> args, Value& out) {
    bool found = false;
    for (size_t i = 1; i < args.size() && !found; ++i) {
        bool eq = false;
        KES_RETURN_IF_ERROR(relate(args[0], args[i], Relation::Eq, ctx.settings->exact, eq));
        found = eq;
    }
    setLogical(out, found);
    return {};
}

Status fnMax(EvalContext&, std::span<Value> args, Value& out) { return extreme(args, out, 1); }
Status fnMin(EvalContext&, std::span<Value> args, Value& out) { return extreme(args, out, -1); }

}  // namespace engine::expr
