// Programs over numbers only: number fields read straight from their records, number constants,
// + - * /, comparisons and IIF, with a number result. They run over plain registers, with no
// type checks and no value copies; the results are those execute() gives, null, decimals and
// width included.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/field_bytes.h"
#include "engine/expr/number_rules.h"
#include "engine/expr/program.h"

namespace engine::expr {
namespace {

enum class Kind : std::uint8_t { Unknown, Number, Logical };

bool numberKind(DirectField::Kind k) {
    return k == DirectField::Kind::DecimalText || k == DirectField::Kind::Double;
}

// The types each instruction leaves in its slots, followed through the code; false as soon as
// one falls outside the numbers-only set.
bool numbersOnly(const Program& p) {
    if (p.code.empty() || p.stack.empty()) return false;
    std::vector<Kind> kinds(p.stack.size(), Kind::Unknown);
    // Where a jump lands, the slot it carries must hold the same kind on every way there.
    std::vector<std::pair<size_t, std::pair<size_t, Kind>>> arrivals;
    for (size_t pc = 0; pc <= p.code.size(); ++pc) {
        for (const auto& [target, carried] : arrivals) {
            if (target == pc && kinds[carried.first] != carried.second) return false;
        }
        if (pc == p.code.size()) break;
        const Instr& in = p.code[pc];
        const size_t slot = in.slot;
        if (slot + 1 >= kinds.size()) return false;
        switch (in.op) {
            case Op::Const: {
                const Value& c = p.constants[static_cast<size_t>(in.a)];
                if (c.type != ValueType::Number || c.null) return false;
                kinds[slot] = Kind::Number;
                break;
            }
            case Op::Field: {
                const DirectField* d = p.fields[static_cast<size_t>(in.a)].direct;
                if (!d || !numberKind(d->kind)) return false;
                kinds[slot] = Kind::Number;
                break;
            }
            case Op::Neg:
            case Op::Plus:
                if (kinds[slot] != Kind::Number) return false;
                break;
            case Op::Add:
            case Op::Sub:
            case Op::Mul:
            case Op::Div:
                if (kinds[slot] != Kind::Number || kinds[slot + 1] != Kind::Number) return false;
                break;
            case Op::Eq:
            case Op::EqExact:
            case Op::Ne:
            case Op::Lt:
            case Op::Le:
            case Op::Gt:
            case Op::Ge:
                if (kinds[slot] != Kind::Number || kinds[slot + 1] != Kind::Number) return false;
                kinds[slot] = Kind::Logical;
                break;
            case Op::JumpUnless:
                if (kinds[slot] != Kind::Logical) return false;
                if (static_cast<size_t>(in.a) <= pc) return false;
                break;
            case Op::Jump:
                if (static_cast<size_t>(in.a) <= pc) return false;
                arrivals.push_back({static_cast<size_t>(in.a), {slot, kinds[slot]}});
                break;
            default:
                return false;
        }
    }
    return kinds[0] == Kind::Number;
}

inline void setNull(NumberRegister& r) {
    r.v = 0;
    r.decimals = 0;
    r.width = 0;
    r.null = true;
}

// The field of an Op::Field decoded into A.
inline void readNumberField(const DirectField& f, NumberRegister& a) {
    const std::uint8_t* bytes = f.record + f.offset;
    a.null = directFieldNull(f);
    a.decimals = f.decimals;
    if (f.kind == DirectField::Kind::DecimalText) {
        a.width = static_cast<std::int16_t>(f.width);
        a.v = a.null ? 0 : directFieldNumber(f, bytes);
    } else {
        a.width = 0;
        a.v = a.null ? 0 : field_bytes::binaryDouble(bytes);
    }
}

bool binaryOp(Op op) {
    switch (op) {
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Eq:
        case Op::EqExact:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge:
            return true;
        default:
            return false;
    }
}

}  // namespace

void prepareNumbersOnly(Program& program) {
    program.numbersOnly = numbersOnly(program);
    if (!program.numbersOnly) return;
    program.numbers.assign(program.stack.size(), NumberRegister{});
    const std::vector<Instr>& code = program.code;
    std::vector<bool> target(code.size() + 1, false);
    for (const Instr& in : code) {
        if (in.op == Op::Jump || in.op == Op::JumpUnless) target[static_cast<size_t>(in.a)] = true;
    }
    auto constant = [&](const Instr& in) {
        const Value& c = program.constants[static_cast<size_t>(in.a)];
        return NumberRegister{c.number, c.decimals, c.width, false};
    };
    std::vector<size_t> moved(code.size() + 1);  // where each instruction went
    std::vector<NumberInstr>& out = program.numberCode;
    out.clear();
    auto loads = [](const Instr& in) { return in.op == Op::Const || in.op == Op::Field; };
    // The operand IN loads, folded into NI's right or left.
    auto fold = [&](const Instr& in, NumberInstr::Operand& kind, NumberRegister& k,
                    std::int32_t& field) {
        if (in.op == Op::Const) {
            kind = NumberInstr::Operand::Constant;
            k = constant(in);
        } else {
            kind = NumberInstr::Operand::Field;
            field = in.a;
        }
    };
    auto comparison = [](Op op) {
        return op == Op::Eq || op == Op::EqExact || op == Op::Ne || op == Op::Lt || op == Op::Le ||
               op == Op::Gt || op == Op::Ge;
    };
    for (size_t pc = 0; pc < code.size(); ++pc) {
        const Instr& in = code[pc];
        NumberInstr ni;
        size_t last = pc;  // the last instruction NI stands for
        if (loads(in) && pc + 2 < code.size() && !target[pc + 1] && !target[pc + 2] &&
            loads(code[pc + 1]) && code[pc + 1].slot == in.slot + 1u && binaryOp(code[pc + 2].op) &&
            code[pc + 2].slot == in.slot) {
            // Both operands loaded right before the operator (no jump landing in between):
            // one instruction from the constants or fields to the result.
            ni.op = code[pc + 2].op;
            ni.slot = in.slot;
            fold(in, ni.left, ni.leftK, ni.leftField);
            fold(code[pc + 1], ni.right, ni.k, ni.a);
            last = pc + 2;
        } else if (loads(in) && pc + 1 < code.size() && !target[pc + 1] &&
                   binaryOp(code[pc + 1].op) && code[pc + 1].slot + 1 == in.slot) {
            // A constant or field for the operator right after it.
            ni.op = code[pc + 1].op;
            ni.slot = code[pc + 1].slot;
            fold(in, ni.right, ni.k, ni.a);
            last = pc + 1;
        } else {
            ni.op = in.op;
            ni.slot = in.slot;
            ni.a = in.a;
            if (in.op == Op::Const) ni.k = constant(in);
        }
        // IIF's test of the comparison goes into it.
        if (comparison(ni.op) && last + 1 < code.size() && !target[last + 1] &&
            code[last + 1].op == Op::JumpUnless && code[last + 1].slot == ni.slot) {
            ++last;
            ni.branch = true;
            ni.jump = code[last].a;
        }
        for (size_t q = pc; q <= last; ++q) moved[q] = out.size();
        out.push_back(ni);
        pc = last;
    }
    moved[code.size()] = out.size();
    std::vector<const DirectField*>& distinct = program.numberFields;
    distinct.clear();
    // IIF(d = 0, 1, d) reads D once.
    auto distinctField = [&](std::int32_t& a) {
        const DirectField* f = program.fields[static_cast<size_t>(a)].direct;
        auto at = std::find(distinct.begin(), distinct.end(), f);
        if (at == distinct.end()) at = distinct.insert(distinct.end(), f);
        a = static_cast<std::int32_t>(at - distinct.begin());
    };
    for (NumberInstr& ni : out) {
        if (ni.op == Op::Jump || ni.op == Op::JumpUnless) {
            ni.a = static_cast<std::int32_t>(moved[static_cast<size_t>(ni.a)]);
            continue;
        }
        if (ni.branch) ni.jump = static_cast<std::int32_t>(moved[static_cast<size_t>(ni.jump)]);
        if (ni.left == NumberInstr::Operand::Field) distinctField(ni.leftField);
        if (ni.op == Op::Field || ni.right == NumberInstr::Operand::Field) distinctField(ni.a);
    }
    program.fieldNumbers.assign(distinct.size(), NumberRegister{});
    // The registers stay where they are from now on: the operands become addresses.
    for (NumberInstr& ni : out) {
        ni.target = &program.numbers[ni.slot];
        const bool field = ni.op == Op::Field || ni.right == NumberInstr::Operand::Field;
        const bool constant = ni.op == Op::Const || ni.right == NumberInstr::Operand::Constant;
        ni.source = field      ? &program.fieldNumbers[static_cast<size_t>(ni.a)]
                    : constant ? &ni.k
                               : &program.numbers[ni.slot + 1u];
        ni.leftSource = ni.left == NumberInstr::Operand::Field
                            ? &program.fieldNumbers[static_cast<size_t>(ni.leftField)]
                        : ni.left == NumberInstr::Operand::Constant ? &ni.leftK
                                                                    : ni.target;
    }
}

bool executeNumbers(Program& p, const Settings& settings, Value& out) {
    NumberRegister* const fields = p.fieldNumbers.data();
    const DirectField* const* const direct = p.numberFields.data();
    const size_t count = p.numberFields.size();
    for (size_t i = 0; i < count; ++i) {
        const DirectField& f = *direct[i];
        if (!f.record || !numberKind(f.kind)) return false;
        readNumberField(f, fields[i]);
    }
    const NumberInstr* const code = p.numberCode.data();
    const size_t end = p.numberCode.size();
    size_t pc = 0;
    while (pc < end) {
        const NumberInstr& in = code[pc++];
        NumberRegister& a = *in.target;
        const NumberRegister& b = *in.source;
        switch (in.op) {
            case Op::Const:
            case Op::Field:
                a = b;
                break;
            case Op::Neg:
                if (!a.null) {
                    a.v = -a.v;
                    a.width = 0;
                }
                break;
            case Op::Plus:
                break;
            // The left operand may be folded: A is written only once it has been read.
            case Op::Add: {
                const NumberRegister& l = *in.leftSource;
                if (l.null || b.null) {
                    setNull(a);
                    break;
                }
                a.v = l.v + b.v;
                a.decimals = sumDecimals(l.decimals, b.decimals);
                a.width = 0;
                a.null = false;
                break;
            }
            case Op::Sub: {
                const NumberRegister& l = *in.leftSource;
                if (l.null || b.null) {
                    setNull(a);
                    break;
                }
                a.v = l.v - b.v;
                a.decimals = sumDecimals(l.decimals, b.decimals);
                a.width = 0;
                a.null = false;
                break;
            }
            case Op::Mul: {
                const NumberRegister& l = *in.leftSource;
                if (l.null || b.null) {
                    setNull(a);
                    break;
                }
                a.v = l.v * b.v;
                a.decimals = productDecimals(l.decimals, b.decimals);
                a.width = 0;
                a.null = false;
                break;
            }
            case Op::Div: {
                const NumberRegister& l = *in.leftSource;
                if (l.null || b.null) {
                    setNull(a);
                    break;
                }
                a.decimals = quotientDecimals(b.v, settings.decimals, l.decimals, b.decimals);
                a.v = quotient(l.v, b.v);
                a.width = 0;
                a.null = false;
                break;
            }
            case Op::JumpUnless:
                if (a.null || a.v == 0) pc = static_cast<size_t>(in.a);
                break;
            case Op::Jump:
                pc = static_cast<size_t>(in.a);
                break;
            default: {  // the comparisons
                const NumberRegister& l = *in.leftSource;
                bool yes = false;
                if (l.null || b.null) {
                    a.null = true;
                } else {
                    yes = compareNumbers(in.op, l.v, b.v);
                    a.v = yes ? 1 : 0;
                    a.null = false;
                }
                if (in.branch && !yes) pc = static_cast<size_t>(in.jump);
                break;
            }
        }
    }
    const NumberRegister& result = p.numbers[0];
    out.type = ValueType::Number;
    out.null = result.null;
    out.number = result.v;
    out.decimals = result.decimals;
    out.width = result.width;
    out.integer = 0;
    out.text.clear();
    return true;
}

}  // namespace engine::expr
