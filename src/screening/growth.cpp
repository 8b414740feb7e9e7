#include "screening/growth.h"

#include <cmath>

#include "engine/expr/number_text.h"
#include "engine/expr/registry.h"

namespace screening {
namespace {

using engine::Value;
using engine::ValueType;

constexpr double kRangeLimit = 999.9;

void setNumber(Value& out, double d, int decimals) {
    out.type = ValueType::Number;
    out.null = false;
    out.number = d;
    out.integer = 0;
    out.decimals = static_cast<std::int16_t>(decimals);
    out.width = 0;
}

// A number argument as Growth takes it; false for null and for types other than number and text.
bool toNumber(const Value& v, double& out) {
    if (v.null) return false;
    if (v.isNumeric()) {
        out = v.asDouble();
        return true;
    }
    if (v.type == ValueType::Character) {
        out = engine::expr::readNumber(v.text);
        return true;
    }
    return false;
}

bool inRange(double g) { return g >= -kRangeLimit && g <= kRangeLimit; }

// The growth in percent, or false when it is null.
bool growthPercent(std::span<const Value> args, double& growth) {
    if (args.size() < 3) return false;
    double f = 0, s = 0, p = 0;
    if (!toNumber(args[0], f) || !toNumber(args[1], s) || !toNumber(args[2], p)) return false;
    // Zero periods would divide by zero; no growth can be stated.
    if (p == 0) return false;
    const double root = 1.0 / p;
    double g = 0;
    bool ranged = true;
    if (s == 0) {
        if (f != 0) return false;
        g = 0;
    } else if (f == 0) {
        const double doubling = 100.0 * (std::pow(2.0, root) - 1.0);
        g = s < 0 ? doubling : -doubling;
        ranged = false;
    } else if (f > 0 && s > 0) {
        g = 100.0 * (std::pow(f / s, root) - 1.0);
    } else if (f > 0 && s < 0) {
        g = 100.0 * (std::pow((f - s) / -s + 1.0, root) - 1.0);
    } else if (f < 0 && s > 0) {
        g = -100.0 * (std::pow((f - s) / -s + 1.0, root) - 1.0);
    } else {
        g = -100.0 * (std::pow(f / s, root) - 1.0);
    }
    if (!std::isfinite(g)) return false;
    if (ranged && !inRange(g)) return false;
    growth = g;
    return true;
}

engine::Status growthFn(std::span<Value> args, Value& out) {
    growthInto(args, out);
    return {};
}

engine::Status growthRangeFn(std::span<Value> args, Value& out) {
    const Value& g = args[0];
    if (g.null || !g.isNumeric() || !inRange(g.asDouble())) {
        out.setNull(ValueType::Number);
    } else {
        setNumber(out, g.asDouble(), g.type == ValueType::Number ? g.decimals : 0);
    }
    return {};
}

engine::Status growthRateFn(std::span<Value> args, Value& out) {
    growthRateInto(args, out);
    return {};
}

engine::Status isFieldNullFn(std::span<Value> args, Value& out) {
    setNumber(out, args[0].null ? 0 : 1, 0);
    return {};
}

// Any program that links this file (whole, or by calling into it) has the functions in its
// process-wide registry before main() runs.
[[maybe_unused]] const bool kRegistered = (registerGrowthFunctions(), true);

}  // namespace

void growthInto(std::span<const Value> args, Value& out) {
    double g = 0;
    if (!growthPercent(args, g)) {
        out.setNull(ValueType::Character);
        return;
    }
    out.type = ValueType::Character;
    out.null = false;
    out.width = 0;
    engine::expr::formatStr(g, 6, 1, false, out.text);
}

void growthRateInto(std::span<const Value> args, Value& out) {
    growthInto(args, out);
    if (out.null) {
        out.setNull(ValueType::Number);
        return;
    }
    setNumber(out, engine::expr::readNumber(out.text), 1);
}

Value Growth(std::span<const Value> args) {
    Value out;
    growthInto(args, out);
    return out;
}

Value GrowthRange(const Value& growth) {
    Value out;
    double g = 0;
    if (growth.null || !growth.isNumeric() || !inRange(g = growth.asDouble())) {
        out.setNull(ValueType::Number);
        return out;
    }
    out = growth;
    return out;
}

Value GrowthRate(std::span<const Value> args) {
    Value out;
    growthRateInto(args, out);
    return out;
}

Value IsFieldNull(const Value& value) {
    Value out;
    setNumber(out, value.null ? 0 : 1, 0);
    return out;
}

void registerGrowthFunctions(engine::expr::FunctionRegistry* registry) {
    engine::expr::FunctionRegistry& r =
        registry ? *registry : engine::expr::FunctionRegistry::global();
    // Growth and GrowthRate answer null, not an error, when arguments are missing.
    r.add("Growth", growthFn, 0, 3);
    r.add("GrowthRange", growthRangeFn, 1, 1);
    r.add("GrowthRate", growthRateFn, 0, 3);
    r.add("IsFieldNull", isFieldNullFn, 1, 1);
}

}  // namespace screening
