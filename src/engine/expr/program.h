// The compiled form of an expression: a flat list of instructions over a stack of values whose
// slots are fixed at compile time. Internal to the expression module.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/field_bytes.h"
#include "engine/base/value.h"
#include "engine/expr/expression.h"
#include "engine/expr/number_rules.h"
#include "engine/expr/number_text.h"
#include "engine/expr/resolver.h"

namespace engine::expr {

struct EvalContext {
    Resolver* resolver = nullptr;
    const Settings* settings = nullptr;
    std::span<const Value> stack;  // the registers of the running program
};

// A built-in function. ARGS are the evaluated arguments (the function may modify or take them
// over); the result goes to OUT, whose earlier content is undefined.
using BuiltinFunction = Status (*)(EvalContext& ctx, std::span<Value> args, Value& out);

enum class Op : std::uint8_t {
    Const,    // slot = constants[a]
    Read,     // slot = resolver.read(handle a, args slot+1 .. slot+argc)
    Field,    // slot = fields[a], decoded from the record (through resolver.read when it can't)
    Assign,   // resolver.write(handle a, slot); slot = .T.
    Builtin,  // slot = builtin a (args slot .. slot+argc-1)
    Str,      // slot = STR(slot, width a, decimals argc)
    Program,  // slot = program function a
    Area,     // slot = work-area function a
    Type,     // slot = TYPE() of nested expression a (or of the text in slot when a < 0)
    Neg,
    Plus,
    Not,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Eq,
    EqExact,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Contains,
    JumpIfFalse,  // AND: slot .F. -> jump to a (slot stays .F.)
    JumpIfTrue,   // OR: slot .T. -> jump to a
    AndJoin,      // slot = slot AND slot+1 (three-valued)
    OrJoin,
    JumpUnless,  // IIF: slot not .T. -> jump to a
    Jump,
};

struct Instr {
    Op op = Op::Const;
    std::uint8_t argc = 0;
    std::uint16_t slot = 0;
    std::int32_t a = 0;
    std::int32_t pos = 0;  // offset in the text, for errors
};

// A field the evaluator decodes itself, and its handle for when it cannot.
struct FieldOperand {
    const DirectField* direct = nullptr;
    std::uint32_t handle = 0;
};

// A register of a program over numbers only (see number_program.cpp). Logical results of its
// comparisons are 0 or 1 in V.
struct NumberRegister {
    double v = 0;
    std::int16_t decimals = 0;
    std::int16_t width = 0;
    bool null = false;
};

// An instruction of a numbers-only program: the op and slot of the Instr it comes from. The
// operands of a binary operator are registers slot and slot+1, or constants or fields folded
// into the instruction (the Const or Field that wrote the register goes).
struct NumberInstr {
    enum class Operand : std::uint8_t { Register, Constant, Field };
    Op op = Op::Const;
    Operand right = Operand::Register;
    Operand left = Operand::Register;
    std::uint16_t slot = 0;
    std::int32_t a = 0;  // Field (and a field operand): index in numberFields; jumps: the target
    std::int32_t leftField = 0;  // a field left operand: index in numberFields
    // A comparison with the IIF that tests it: unless true, on at JUMP.
    bool branch = false;
    std::int32_t jump = 0;
    NumberRegister k;      // Const, and a constant right operand
    NumberRegister leftK;  // a constant left operand
    // Resolved once the program's registers are in place: register slot, the left operand
    // (register slot, LEFTK or the field's register) and the right one (register slot+1, K or
    // the field's register; what Const and Field copy).
    NumberRegister* target = nullptr;
    const NumberRegister* leftSource = nullptr;
    const NumberRegister* source = nullptr;
};

struct Program {
    std::string text;
    std::vector<Instr> code;
    std::vector<Value> constants;
    std::vector<BuiltinFunction> builtins;  // by index a of Op::Builtin
    std::vector<FieldOperand> fields;       // by index a of Op::Field
    // One past the last Op::Field: a call out (method, program function) before it brings the
    // direct fields up to date again, since it may have moved or closed tables.
    size_t fieldsUntil = 0;
    std::vector<ProgramFunction> programFunctions;
    std::vector<std::unique_ptr<Program>> nested;  // TYPE("...") with constant text
    std::vector<Value> stack;                      // scratch registers, reused
    Value scratch;                                 // function results before they take a slot
    Resolver* resolver = nullptr;
    const FunctionRegistry* functions = nullptr;
    ResultInfo info;
    bool callsMethods = false;  // holds a method call (TYPE() does not run such texts)
    // The whole program reads one field (a relation's or a key's expression, often): the
    // field goes straight into the result.
    bool singleField = false;
    // A number result from number fields, number constants, arithmetic, comparisons and IIF
    // only: such a program also runs over plain registers, without values' type checks.
    bool numbersOnly = false;
    std::vector<NumberRegister> numbers;
    std::vector<NumberInstr> numberCode;
    // The distinct fields a numbers-only program reads, each decoded once per run into
    // fieldNumbers before its code runs; its Field operands index them.
    std::vector<const DirectField*> numberFields;
    std::vector<NumberRegister> fieldNumbers;
};

// Runs CODE[begin, end) of PROGRAM; the result is in stack[0] when the whole program ran.
Status execute(Program& program, EvalContext& ctx, size_t begin, size_t end);

// Whether PROGRAM computes a number from number fields and constants alone; prepares it to run
// through executeNumbers().
void prepareNumbersOnly(Program& program);
// Runs a numbersOnly program into OUT; false (nothing done) when one of its fields cannot be
// read straight from its record as a number now: execute() then runs it.
bool executeNumbers(Program& program, const Settings& settings, Value& out);

// Whether the field's null bit is set in its record.
inline bool directFieldNull(const DirectField& f) {
    return f.nullMask != 0 && (f.record[f.nullOffset] & f.nullMask) != 0;
}
// The number an N or F field's digits at BYTES spell, read as VAL() reads them.
inline double directFieldNumber(const DirectField& f, const std::uint8_t* bytes) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return f.readNumber ? f.readNumber(text, f.width, f.decimals)
                        : readFieldNumber(text, f.width, f.decimals);
}

// A field straight from the record bytes, as the table's own decoding reads it.
inline void readDirect(const DirectField& f, Value& out) {
    const std::uint8_t* bytes = f.record + f.offset;
    const bool isNull = directFieldNull(f);
    switch (f.kind) {
        case DirectField::Kind::Text:
            if (isNull) {
                out.setNull(ValueType::Character);
                return;
            }
            out.type = ValueType::Character;
            out.null = false;
            out.width = static_cast<std::int16_t>(f.width);
            out.decimals = 0;
            out.text.assign(reinterpret_cast<const char*>(bytes), f.width);
            return;
        case DirectField::Kind::DecimalText:
            out.type = ValueType::Number;
            out.decimals = f.decimals;
            out.width = static_cast<std::int16_t>(f.width);
            out.null = isNull;
            out.number = isNull ? 0 : directFieldNumber(f, bytes);
            return;
        case DirectField::Kind::Double:
            out.type = ValueType::Number;
            out.decimals = f.decimals;
            out.width = 0;
            out.null = isNull;
            out.number = isNull ? 0 : field_bytes::binaryDouble(bytes);
            return;
        case DirectField::Kind::Int32:
            out.type = ValueType::Integer;
            out.null = isNull;
            out.decimals = 0;
            out.width = 0;
            out.integer = isNull ? 0 : field_bytes::integer(bytes);
            return;
        case DirectField::Kind::Currency:
            out.type = ValueType::Currency;
            out.null = isNull;
            out.decimals = 4;
            out.width = 0;
            out.integer = isNull ? 0 : field_bytes::currencyUnits(bytes);
            return;
        case DirectField::Kind::DateText:
            out.type = ValueType::Date;
            out.null = isNull;
            out.decimals = 0;
            out.width = 0;
            out.integer = isNull ? 0 : field_bytes::date(bytes, f.width);
            return;
        case DirectField::Kind::Logical:
            out.type = ValueType::Logical;
            out.null = isNull;
            out.decimals = 0;
            out.width = 0;
            out.integer = field_bytes::logical(bytes[0]) ? 1 : 0;
            return;
    }
}

// The comparison OP (Eq, EqExact, Ne, Lt, Le, Gt, Ge) of two plain numbers.
inline bool compareNumbers(Op op, double x, double y) {
    switch (op) {
        case Op::Eq:
        case Op::EqExact:
            return x == y;
        case Op::Ne:
            return x != y;
        case Op::Lt:
            return x < y;
        case Op::Le:
            return x <= y;
        case Op::Gt:
            return x > y;
        default:
            return x >= y;
    }
}

// Sets V to a value of the given type, reusing its string storage.
inline void setNumber(Value& v, double d, int decimals) {
    v.type = ValueType::Number;
    v.null = false;
    v.number = d;
    v.decimals = resultDecimals(decimals);
    v.width = 0;
}
inline void setLogical(Value& v, bool b) {
    v.type = ValueType::Logical;
    v.null = false;
    v.integer = b ? 1 : 0;
}
inline void setInteger(Value& v, ValueType type, std::int64_t i) {
    v.type = type;
    v.null = false;
    v.integer = i;
    v.decimals = 0;
    v.width = 0;
}
inline void setCharacter(Value& v) {
    v.type = ValueType::Character;
    v.null = false;
    v.width = 0;
}

// Currency of AMOUNT (in units of one): false when it lies outside the currency range.
inline bool setCurrencyAmount(Value& v, double amount) {
    const double units = amount * 1e4;
    // 2^63 ten-thousandths; beyond it (and for NaN) there is no currency value.
    if (!(units > -9.2e18 && units < 9.2e18)) return false;
    const double r = units < 0 ? -std::floor(-units + 0.5) : std::floor(units + 0.5);
    setInteger(v, ValueType::Currency, static_cast<std::int64_t>(r));
    return true;
}

// Texts up to this length are copied from register to register rather than swapped.
inline constexpr size_t kShortText = 256;

// The longest text an expression may build (error 1903 beyond it).
inline constexpr size_t kMaxTextLength = 16'777'184;
// All texts of one evaluation together stay below this, so that an expression cannot make many
// maximal texts at once.
inline constexpr size_t kTextBudget = 4 * kMaxTextLength;

// Whether a text of NEWSIZE bytes may be built now: error 1903 when it is too long or, for large
// texts, when the registers already hold too much.
Status textRoom(const EvalContext& ctx, size_t newSize);

}  // namespace engine::expr
