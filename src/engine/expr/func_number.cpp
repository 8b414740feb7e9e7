// Built-in functions on numbers, STR() and VAL().
#include <cmath>
#include <cstdint>

#include "engine/expr/builtins.h"
#include "engine/expr/number_text.h"

namespace engine::expr {
namespace {

int decimalsOf(const Value& v) {
    return v.type == ValueType::Number ? v.decimals : v.type == ValueType::Currency ? 4 : 0;
}

using UnaryMath = double (*)(double);

Status wholeNumber(std::span<Value> args, Value& out, UnaryMath f) {
    if (!args[0].isNumeric()) return badArgument();
    double r = f(args[0].asDouble());
    if (r == 0) r = 0;
    setNumber(out, r, 0);
    return {};
}

}  // namespace

Status fnAbs(EvalContext&, std::span<Value> args, Value& out) {
    Value& v = args[0];
    if (!v.isNumeric()) return badArgument();
    if (v.type == ValueType::Number) {
        setNumber(out, std::fabs(v.number), v.decimals);
    } else {
        if (v.integer == INT64_MIN) return Status::fail(err::kNumericOverflow);
        setInteger(out, v.type, v.integer < 0 ? -v.integer : v.integer);
    }
    return {};
}

Status fnCeiling(EvalContext&, std::span<Value> args, Value& out) {
    return wholeNumber(args, out, [](double d) { return std::ceil(d); });
}
Status fnFloor(EvalContext&, std::span<Value> args, Value& out) {
    return wholeNumber(args, out, [](double d) { return std::floor(d); });
}
Status fnInt(EvalContext&, std::span<Value> args, Value& out) {
    return wholeNumber(args, out, [](double d) { return std::trunc(d); });
}
Status fnSign(EvalContext&, std::span<Value> args, Value& out) {
    return wholeNumber(args, out, [](double d) { return d > 0 ? 1.0 : d < 0 ? -1.0 : 0.0; });
}

Status fnExp(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!args[0].isNumeric()) return badArgument();
    setNumber(out, std::exp(args[0].asDouble()),
              std::max(ctx.settings->decimals, decimalsOf(args[0])));
    return {};
}

Status fnSqrt(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!args[0].isNumeric() || args[0].asDouble() < 0) return badArgument();
    setNumber(out, std::sqrt(args[0].asDouble()),
              std::max(ctx.settings->decimals, decimalsOf(args[0])));
    return {};
}

Status fnLog(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!args[0].isNumeric() || args[0].asDouble() <= 0) return badArgument();
    setNumber(out, std::log(args[0].asDouble()),
              std::max(ctx.settings->decimals, decimalsOf(args[0])));
    return {};
}

Status fnLog10(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!args[0].isNumeric() || args[0].asDouble() <= 0) return badArgument();
    setNumber(out, std::log10(args[0].asDouble()),
              std::max(ctx.settings->decimals, decimalsOf(args[0])));
    return {};
}

Status fnMod(EvalContext&, std::span<Value> args, Value& out) {
    if (!args[0].isNumeric() || !args[1].isNumeric()) return badArgument();
    const double x = args[0].asDouble(), y = args[1].asDouble();
    if (y == 0) return Status::fail(err::kDivisionByZero);
    double r = std::fmod(x, y);
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    setNumber(out, r, decimalsOf(args[0]));
    return {};
}

Status fnRound(EvalContext&, std::span<Value> args, Value& out) {
    int places = 0;
    if (!args[0].isNumeric() || !intArg(args[1], places)) return badArgument();
    if (places > 18) places = 18;
    if (places < -18) places = -18;
    double r = roundHalfAway(args[0].asDouble(), places);
    if (r == 0) r = 0;
    if (args[0].type == ValueType::Currency) {
        if (!setCurrencyAmount(out, r)) return Status::fail(err::kNumericOverflow);
        return {};
    }
    setNumber(out, r, places < 0 ? 0 : places);
    return {};
}

Status fnStr(EvalContext&, std::span<Value> args, Value& out) {
    if (!args[0].isNumeric()) return badArgument();
    int width = 10, decimals = 0;
    if (args.size() > 1 && !intArg(args[1], width)) return badArgument();
    if (args.size() > 2 && !intArg(args[2], decimals)) return badArgument();
    if (width > 255) width = 255;
    setCharacter(out);
    formatStr(args[0].asDouble(), width, decimals, args[0].type == ValueType::Integer, out.text);
    return {};
}

Status fnVal(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (args[0].type != ValueType::Character) return badArgument();
    bool currency = false;
    const double d = readNumber(args[0].text, &currency);
    if (currency) {
        if (setCurrencyAmount(out, d)) return {};
    }
    setNumber(out, d, ctx.settings->decimals);
    return {};
}

}  // namespace engine::expr
