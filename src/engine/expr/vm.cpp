// The evaluator: runs a program's instructions over its stack of values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/base/date.h"
#include "engine/base/field_bytes.h"
#include "engine/expr/builtins.h"
#include "engine/expr/compare.h"
#include "engine/expr/number_rules.h"
#include "engine/expr/number_text.h"
#include "engine/expr/program.h"

namespace engine::expr {
namespace {

constexpr std::int32_t kMaxJulian = 5'373'484;  // 9999-12-31

Status at(const Status& s, int pos) {
    if (s.ok() || s.error().position >= 0) return s;
    Error e = s.error();
    e.position = pos;
    return Status(std::move(e));
}

Status fail(int number, int pos) {
    Error e = makeError(number);
    e.position = pos;
    return Status(std::move(e));
}

int decimalsOf(const Value& v) {
    switch (v.type) {
        case ValueType::Number:
            return v.decimals;
        case ValueType::Currency:
            return 4;
        default:
            return 0;
    }
}

Status setCurrency(Value& v, double amount, int pos) {
    if (!setCurrencyAmount(v, amount)) return fail(err::kNumericOverflow, pos);
    return {};
}

bool anyCurrency(const Value& a, const Value& b) {
    return a.type == ValueType::Currency || b.type == ValueType::Currency;
}

// The type a null result of an arithmetic operator takes.
ValueType nullType(const Value& a, const Value& b) {
    if (!a.null) return a.type;
    if (!b.null) return b.type;
    return a.type;
}

Status shiftDate(Value& a, double days, int pos) {
    if (a.integer == 0) return {};  // the empty date stays empty
    const double r = roundHalfAway(days, 0);
    const double jdn = static_cast<double>(a.integer) + r;
    if (!(jdn >= 1 && jdn <= kMaxJulian)) return fail(err::kInvalidArgument, pos);
    a.integer = static_cast<std::int64_t>(jdn);
    a.null = false;
    return {};
}

Status shiftDateTime(Value& a, double seconds, int pos) {
    if (a.integer == 0) return {};
    const double ms = static_cast<double>(a.integer) + roundHalfAway(seconds * 1000.0, 0);
    if (!(ms >= kMsPerDay && ms < (static_cast<double>(kMaxJulian) + 1) * kMsPerDay)) {
        return fail(err::kInvalidArgument, pos);
    }
    a.integer = static_cast<std::int64_t>(ms);
    return {};
}

std::int64_t asMs(const Value& v) {
    return v.type == ValueType::Date ? v.integer * kMsPerDay : v.integer;
}

Status opAdd(const EvalContext& ctx, Value& a, Value& b, int pos) {
    if (a.null || b.null) {
        a.setNull(nullType(a, b));
        return {};
    }
    if (a.isNumeric() && b.isNumeric()) {
        if (anyCurrency(a, b)) {
            return setCurrency(a, a.asDouble() + b.asDouble(), pos);
        } else {
            setNumber(a, a.asDouble() + b.asDouble(), sumDecimals(decimalsOf(a), decimalsOf(b)));
        }
        return {};
    }
    if (a.type == ValueType::Character && b.type == ValueType::Character) {
        if (!textRoom(ctx, a.text.size() + b.text.size()).ok()) {
            return fail(err::kStringTooLong, pos);
        }
        a.text.append(b.text);
        a.width = 0;
        return {};
    }
    if (b.isNumeric() && (a.type == ValueType::Date || a.type == ValueType::DateTime)) {
        return a.type == ValueType::Date ? shiftDate(a, b.asDouble(), pos)
                                         : shiftDateTime(a, b.asDouble(), pos);
    }
    if (a.isNumeric() && (b.type == ValueType::Date || b.type == ValueType::DateTime)) {
        const double n = a.asDouble();
        std::swap(a, b);
        return a.type == ValueType::Date ? shiftDate(a, n, pos) : shiftDateTime(a, n, pos);
    }
    return fail(err::kOperatorTypeMismatch, pos);
}

Status opSub(const EvalContext& ctx, Value& a, Value& b, int pos) {
    if (a.null || b.null) {
        ValueType t = nullType(a, b);
        if ((a.type == ValueType::Date || a.type == ValueType::DateTime) && a.type == b.type) {
            t = ValueType::Number;
        }
        a.setNull(t);
        return {};
    }
    if (a.isNumeric() && b.isNumeric()) {
        if (anyCurrency(a, b)) {
            return setCurrency(a, a.asDouble() - b.asDouble(), pos);
        } else {
            setNumber(a, a.asDouble() - b.asDouble(), sumDecimals(decimalsOf(a), decimalsOf(b)));
        }
        return {};
    }
    if (a.type == ValueType::Character && b.type == ValueType::Character) {
        if (!textRoom(ctx, a.text.size() + b.text.size()).ok()) {
            return fail(err::kStringTooLong, pos);
        }
        size_t keep = a.text.size();
        while (keep > 0 && a.text[keep - 1] == ' ') --keep;
        const size_t blanks = a.text.size() - keep;
        a.text.resize(keep);
        a.text.append(b.text);
        a.text.append(blanks, ' ');
        a.width = 0;
        return {};
    }
    const bool aDate = a.type == ValueType::Date || a.type == ValueType::DateTime;
    const bool bDate = b.type == ValueType::Date || b.type == ValueType::DateTime;
    if (aDate && b.isNumeric()) {
        return a.type == ValueType::Date ? shiftDate(a, -b.asDouble(), pos)
                                         : shiftDateTime(a, -b.asDouble(), pos);
    }
    if (aDate && bDate) {
        if (a.type == ValueType::Date && b.type == ValueType::Date) {
            setNumber(a, static_cast<double>(a.integer - b.integer), 0);
        } else {
            setNumber(a, static_cast<double>(asMs(a) - asMs(b)) / 1000.0, 0);
        }
        return {};
    }
    return fail(err::kOperatorTypeMismatch, pos);
}

Status opArith(Op op, Value& a, const Value& b, const Settings& s, int pos) {
    if ((!a.null && !a.isNumeric()) || (!b.null && !b.isNumeric())) {
        return fail(err::kOperatorTypeMismatch, pos);
    }
    if (a.null || b.null) {
        a.setNull(ValueType::Number);
        return {};
    }
    const double x = a.asDouble(), y = b.asDouble();
    switch (op) {
        case Op::Mul:
            if (anyCurrency(a, b)) {
                return setCurrency(a, x * y, pos);
            } else {
                setNumber(a, x * y, productDecimals(decimalsOf(a), decimalsOf(b)));
            }
            return {};
        case Op::Div:
            if (y != 0 && anyCurrency(a, b)) return setCurrency(a, x / y, pos);
            setNumber(a, quotient(x, y),
                      quotientDecimals(y, s.decimals, decimalsOf(a), decimalsOf(b)));
            return {};
        case Op::Mod:
            if (y == 0) return fail(err::kDivisionByZero, pos);
            setNumber(a, remainder(x, y), resultDecimals(decimalsOf(a)));
            return {};
        case Op::Pow:
            setNumber(a, std::pow(x, y), powerDecimals(s.decimals, decimalsOf(a)));
            return {};
        default:
            return fail(err::kOperatorTypeMismatch, pos);
    }
}

Relation relationOf(Op op) {
    switch (op) {
        case Op::Eq:
            return Relation::Eq;
        case Op::EqExact:
            return Relation::EqExact;
        case Op::Ne:
            return Relation::Ne;
        case Op::Lt:
            return Relation::Lt;
        case Op::Le:
            return Relation::Le;
        case Op::Gt:
            return Relation::Gt;
        default:
            return Relation::Ge;
    }
}

bool isLogical(const Value& v) { return v.type == ValueType::Logical; }

// The common case of arithmetic and comparison: two non-null doubles.
inline bool bothPlainNumbers(const Value& a, const Value& b) {
    return a.type == ValueType::Number && b.type == ValueType::Number && !a.null && !b.null;
}

// A function's result from SCRATCH into register A. A short text is copied (swapping two
// short strings copies three times); a long one changes hands with the register's storage.
inline void takeResult(Value& a, Value& scratch) {
    a.type = scratch.type;
    a.null = scratch.null;
    a.decimals = scratch.decimals;
    a.width = scratch.width;
    a.number = scratch.number;
    a.integer = scratch.integer;
    if (scratch.text.size() <= kShortText) {
        a.text.assign(scratch.text);
    } else {
        a.text.swap(scratch.text);
    }
}

// After a call out of the program: fields still to be read are brought up to date.
inline void afterCallOut(const Program& p, EvalContext& ctx, size_t pc) {
    if (pc < p.fieldsUntil) ctx.settings = &ctx.resolver->beginEvaluation();
}

Status runType(Program& nested, EvalContext& ctx, Value& out) {
    // TYPE() only looks: a text that would call a method is not run.
    if (nested.callsMethods) {
        setCharacter(out);
        out.text.assign("U");
        return {};
    }
    EvalContext inner{ctx.resolver, ctx.settings, {}};
    Status s = execute(nested, inner, 0, nested.code.size());
    setCharacter(out);
    if (!s.ok()) {
        out.text.assign("U");
        return {};
    }
    const Value& v = nested.stack[0];
    char letter = static_cast<char>(v.type);
    if (v.type == ValueType::Integer) letter = 'N';
    out.text.assign(1, letter);
    return {};
}

}  // namespace

Status textRoom(const EvalContext& ctx, size_t newSize) {
    if (newSize > kMaxTextLength) return Status::fail(err::kStringTooLong);
    constexpr size_t kLarge = size_t{1} << 20;  // smaller texts are not worth counting
    if (newSize <= kLarge) return {};
    size_t held = newSize;
    for (const Value& v : ctx.stack) held += v.text.capacity();
    if (held > kTextBudget) return Status::fail(err::kStringTooLong);
    return {};
}

// Defined in compiler.cpp: compiles TEXT for TYPE() with a text known only at run time.
Result<std::unique_ptr<Program>> compileProgram(std::string_view text, Resolver& resolver,
                                                const FunctionRegistry* functions, bool statement);

Status execute(Program& p, EvalContext& ctx, size_t begin, size_t end) {
    Value* st = p.stack.data();
    ctx.stack = p.stack;
    const std::span<const BuiltinInfo> builtins = builtinTable();
    size_t pc = begin;
    while (pc < end) {
        const Instr& in = p.code[pc++];
        Value& a = st[in.slot];
        switch (in.op) {
            case Op::Const: {
                const Value& c = p.constants[static_cast<size_t>(in.a)];
                if (c.type == ValueType::Character || c.type == ValueType::Binary) {
                    a = c;
                } else {
                    // Numbers, dates and logicals: no text to copy.
                    a.type = c.type;
                    a.null = c.null;
                    a.decimals = c.decimals;
                    a.width = c.width;
                    a.number = c.number;
                    a.integer = c.integer;
                }
                break;
            }
            case Op::Read: {
                if (in.argc == 0) {
                    Status s = ctx.resolver->read(static_cast<std::uint32_t>(in.a), {}, a);
                    if (!s.ok()) return at(s, in.pos);
                } else {
                    Status s =
                        ctx.resolver->read(static_cast<std::uint32_t>(in.a),
                                           std::span<Value>(st + in.slot + 1, in.argc), p.scratch);
                    if (!s.ok()) return at(s, in.pos);
                    takeResult(a, p.scratch);
                }
                afterCallOut(p, ctx, pc);
                break;
            }
            case Op::Field: {
                const FieldOperand& f = p.fields[static_cast<size_t>(in.a)];
                if (f.direct->record) {
                    readDirect(*f.direct, a);
                    break;
                }
                Status s = ctx.resolver->read(f.handle, {}, a);
                if (!s.ok()) return at(s, in.pos);
                break;
            }
            case Op::Assign: {
                Status s = ctx.resolver->write(static_cast<std::uint32_t>(in.a), a);
                if (!s.ok()) return at(s, in.pos);
                setLogical(a, true);
                afterCallOut(p, ctx, pc);
                break;
            }
            case Op::Builtin: {
                const BuiltinInfo& info = builtins[static_cast<size_t>(in.a)];
                std::span<Value> args(st + in.slot, in.argc);
                if (info.nullIn) {
                    const Value* nullArg = nullptr;
                    for (const Value& v : args) {
                        if (v.null) {
                            nullArg = &v;
                            break;
                        }
                    }
                    if (nullArg) {
                        a.setNull(info.resultKnown ? info.result : nullArg->type);
                        break;
                    }
                }
                Status s = info.fn(ctx, args, p.scratch);
                if (!s.ok()) return at(s, in.pos);
                takeResult(a, p.scratch);
                break;
            }
            case Op::Str:
                if (a.null) {
                    a.setNull(ValueType::Character);
                    break;
                }
                if (!a.isNumeric()) return fail(err::kInvalidArgument, in.pos);
                {
                    const bool integerTyped = a.type == ValueType::Integer;
                    formatStr(a.asDouble(), in.a, in.argc, integerTyped, a.text);
                    setCharacter(a);
                }
                break;
            case Op::Area: {
                const BuiltinInfo& info = builtins[static_cast<size_t>(in.a)];
                Status s = ctx.resolver->areaFunction(
                    info.area, std::span<Value>(st + in.slot, in.argc), p.scratch);
                if (!s.ok()) return at(s, in.pos);
                takeResult(a, p.scratch);
                break;
            }
            case Op::Program: {
                Status s = p.programFunctions[static_cast<size_t>(in.a)](
                    std::span<Value>(st + in.slot, in.argc), p.scratch);
                if (!s.ok()) return at(s, in.pos);
                takeResult(a, p.scratch);
                afterCallOut(p, ctx, pc);
                break;
            }
            case Op::Type: {
                if (in.a >= 0) {
                    KES_RETURN_IF_ERROR(runType(*p.nested[static_cast<size_t>(in.a)], ctx, a));
                    break;
                }
                if (a.null || a.type != ValueType::Character) {
                    return fail(err::kInvalidArgument, in.pos);
                }
                auto nested = compileProgram(a.text, *ctx.resolver, p.functions, false);
                if (!nested) {
                    setCharacter(a);
                    a.text.assign("U");
                    break;
                }
                KES_RETURN_IF_ERROR(runType(**nested, ctx, a));
                afterCallOut(p, ctx, pc);
                break;
            }
            case Op::Neg:
            case Op::Plus:
                if (!a.null && !a.isNumeric()) return fail(err::kOperatorTypeMismatch, in.pos);
                if (a.null || in.op == Op::Plus) break;
                if (a.type == ValueType::Number) {
                    a.number = -a.number;
                } else {
                    if (a.integer == INT64_MIN) return fail(err::kNumericOverflow, in.pos);
                    a.integer = -a.integer;
                }
                a.width = 0;
                break;
            case Op::Not:
                if (!isLogical(a)) return fail(err::kOperatorTypeMismatch, in.pos);
                if (!a.null) a.integer = a.integer ? 0 : 1;
                break;
            case Op::Add: {
                Value& b = st[in.slot + 1];
                if (bothPlainNumbers(a, b)) {
                    a.number += b.number;
                    a.decimals = sumDecimals(a.decimals, b.decimals);
                    a.width = 0;
                    break;
                }
                KES_RETURN_IF_ERROR(opAdd(ctx, a, b, in.pos));
                break;
            }
            case Op::Sub: {
                Value& b = st[in.slot + 1];
                if (bothPlainNumbers(a, b)) {
                    a.number -= b.number;
                    a.decimals = sumDecimals(a.decimals, b.decimals);
                    a.width = 0;
                    break;
                }
                KES_RETURN_IF_ERROR(opSub(ctx, a, b, in.pos));
                break;
            }
            case Op::Mul: {
                const Value& b = st[in.slot + 1];
                if (bothPlainNumbers(a, b)) {
                    a.number *= b.number;
                    a.decimals = productDecimals(a.decimals, b.decimals);
                    a.width = 0;
                    break;
                }
                KES_RETURN_IF_ERROR(opArith(in.op, a, b, *ctx.settings, in.pos));
                break;
            }
            case Op::Div: {
                const Value& b = st[in.slot + 1];
                if (bothPlainNumbers(a, b)) {
                    a.decimals =
                        quotientDecimals(b.number, ctx.settings->decimals, a.decimals, b.decimals);
                    a.number = quotient(a.number, b.number);
                    a.width = 0;
                    break;
                }
                KES_RETURN_IF_ERROR(opArith(in.op, a, b, *ctx.settings, in.pos));
                break;
            }
            case Op::Mod:
            case Op::Pow:
                KES_RETURN_IF_ERROR(opArith(in.op, a, st[in.slot + 1], *ctx.settings, in.pos));
                break;
            case Op::Eq:
            case Op::EqExact:
            case Op::Ne:
            case Op::Lt:
            case Op::Le:
            case Op::Gt:
            case Op::Ge: {
                const Value& b = st[in.slot + 1];
                if (bothPlainNumbers(a, b)) {
                    setLogical(a, compareNumbers(in.op, a.number, b.number));
                    break;
                }
                if (a.null || b.null) {
                    a.setNull(ValueType::Logical);
                    break;
                }
                bool r = false;
                Status s = relate(a, b, relationOf(in.op), ctx.settings->exact, r);
                if (!s.ok()) return at(s, in.pos);
                setLogical(a, r);
                break;
            }
            case Op::Contains: {
                const Value& b = st[in.slot + 1];
                if ((!a.null && a.type != ValueType::Character) ||
                    (!b.null && b.type != ValueType::Character)) {
                    return fail(err::kOperatorTypeMismatch, in.pos);
                }
                if (a.null || b.null) {
                    a.setNull(ValueType::Logical);
                    break;
                }
                const bool r = !a.text.empty() && b.text.find(a.text) != std::string::npos;
                setLogical(a, r);
                break;
            }
            case Op::JumpIfFalse:
                if (!isLogical(a)) return fail(err::kOperatorTypeMismatch, in.pos);
                if (!a.null && a.integer == 0) pc = static_cast<size_t>(in.a);
                break;
            case Op::JumpIfTrue:
                if (!isLogical(a)) return fail(err::kOperatorTypeMismatch, in.pos);
                if (!a.null && a.integer != 0) pc = static_cast<size_t>(in.a);
                break;
            case Op::AndJoin:
            case Op::OrJoin: {
                const Value& b = st[in.slot + 1];
                if (!isLogical(b)) return fail(err::kOperatorTypeMismatch, in.pos);
                const bool decisive = in.op == Op::OrJoin;  // .T. decides OR, .F. decides AND
                if (!b.null && (b.integer != 0) == decisive) {
                    setLogical(a, decisive);
                } else if (a.null || b.null) {
                    a.setNull(ValueType::Logical);
                } else {
                    setLogical(a, !decisive);
                }
                break;
            }
            case Op::JumpUnless:
                if (!isLogical(a)) return fail(err::kInvalidArgument, in.pos);
                if (a.null || a.integer == 0) pc = static_cast<size_t>(in.a);
                break;
            case Op::Jump:
                pc = static_cast<size_t>(in.a);
                break;
        }
    }
    return {};
}

}  // namespace engine::expr
