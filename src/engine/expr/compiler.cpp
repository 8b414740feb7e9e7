// The compiler: turns a syntax tree into a program with fixed stack slots, folding constant
// parts that do not depend on the session's settings.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "engine/base/ascii.h"
#include "engine/expr/builtins.h"
#include "engine/expr/nesting.h"
#include "engine/expr/parser.h"
#include "engine/expr/program.h"

namespace engine::expr {
namespace {

constexpr int kMaxSlot = 60000;
constexpr size_t kFoldedTextLimit = 64 * 1024;

Error errorAt(int number, int pos, std::string_view parameter = {}) {
    Error e = makeError(number, parameter);
    e.position = pos;
    return e;
}

Status withPosition(const Status& s, int pos) {
    if (s.ok() || s.error().position >= 0) return s;
    Error e = s.error();
    e.position = pos;
    return Status(std::move(e));
}

struct Compiled {
    ResultInfo info;
    bool constant = false;
};

ResultInfo known(ValueType type, int width = 0, int decimals = 0) {
    ResultInfo r;
    r.typeKnown = true;
    r.type = type;
    r.width = width;
    r.decimals = decimals;
    return r;
}

bool isNumericType(ValueType t) {
    return t == ValueType::Number || t == ValueType::Integer || t == ValueType::Currency;
}

class Compiler {
public:
    Compiler(Program& program, Resolver& resolver) : m_p(program), m_resolver(resolver) {}

    Result<Compiled> compile(const Node& n, int slot) {
        if (slot > kMaxSlot) return errorAt(err::kSyntaxError, n.pos);
        m_maxSlot = std::max(m_maxSlot, slot);
        switch (n.kind) {
            case NodeKind::Constant:
                return constant(n.value, slot, n.pos);
            case NodeKind::Name:
                return name(n, slot);
            case NodeKind::Call:
                return call(n, slot);
            case NodeKind::Unary:
                return unary(n, slot);
            case NodeKind::Binary:
                return binary(n, slot);
            case NodeKind::Assign:
                return assign(n, slot);
        }
        return errorAt(err::kSyntaxError, n.pos);
    }

    int maxSlot() const { return m_maxSlot; }

private:
    size_t emit(Op op, int slot, std::int32_t a, int pos, int argc = 0) {
        m_p.code.push_back(
            Instr{op, static_cast<std::uint8_t>(argc), static_cast<std::uint16_t>(slot), a, pos});
        return m_p.code.size() - 1;
    }

    Compiled constant(const Value& v, int slot, int pos) {
        m_p.constants.push_back(v);
        emit(Op::Const, slot, static_cast<std::int32_t>(m_p.constants.size() - 1), pos);
        Compiled c;
        c.constant = true;
        c.info = known(v.type, v.type == ValueType::Character ? static_cast<int>(v.text.size()) : 0,
                       v.decimals);
        if (v.null && v.type == ValueType::Logical) c.info.typeKnown = false;
        return c;
    }

    // Replaces the code from START with one constant when it runs without error.
    void fold(size_t start, int slot, Compiled& c) {
        m_p.stack.resize(static_cast<size_t>(m_maxSlot) + 2);
        EvalContext ctx{&m_resolver, &m_resolver.settings(), {}};
        if (!execute(m_p, ctx, start, m_p.code.size()).ok()) {
            c.constant = false;
            return;
        }
        Value v = m_p.stack[static_cast<size_t>(slot)];
        // Large texts stay computed at run time, where their memory is counted.
        if (v.text.size() > kFoldedTextLimit) {
            c.constant = false;
            return;
        }
        m_p.code.resize(start);
        const ResultInfo info = c.info;
        c = constant(v, slot, m_p.code.empty() ? 0 : m_p.code.back().pos);
        if (!info.typeKnown || info.type != v.type) return;
        c.info.width = v.type == ValueType::Character ? static_cast<int>(v.text.size()) : 0;
    }

    Result<Compiled> name(const Node& n, int slot) {
        if (n.args.size() > 255) return errorAt(err::kTooManyArguments, n.pos);
        NameRef ref;
        ref.alias = n.alias;
        ref.parts = n.parts;
        ref.memvar = n.memvar;
        ref.call = n.call;
        ref.argCount = static_cast<int>(n.args.size());
        ref.position = n.pos;
        for (size_t i = 0; i < n.args.size(); ++i) {
            auto arg = compile(*n.args[i], slot + 1 + static_cast<int>(i));
            if (!arg) return arg.status();
        }
        auto binding = m_resolver.bind(ref);
        if (!binding) return withPosition(binding.status(), n.pos);
        if (n.call) m_p.callsMethods = true;
        if (binding->direct && n.args.empty() && !n.call) {
            m_p.fields.push_back(FieldOperand{binding->direct, binding->handle});
            emit(Op::Field, slot, static_cast<std::int32_t>(m_p.fields.size() - 1), n.pos);
            m_p.fieldsUntil = m_p.code.size();
        } else {
            emit(Op::Read, slot, static_cast<std::int32_t>(binding->handle), n.pos,
                 static_cast<int>(n.args.size()));
        }
        Compiled c;
        if (binding->typeKnown) {
            c.info = known(binding->type, binding->width, binding->decimals);
        }
        return c;
    }

    Result<Compiled> assign(const Node& n, int slot) {
        const Node& target = *n.args[0];
        NameRef ref;
        ref.alias = target.alias;
        ref.parts = target.parts;
        ref.memvar = target.memvar;
        ref.position = target.pos;
        auto binding = m_resolver.bind(ref);
        if (!binding) return withPosition(binding.status(), target.pos);
        if (!binding->assignable) {
            return errorAt(err::kNotAVariable, target.pos, target.parts.back());
        }
        auto value = compile(*n.args[1], slot);
        if (!value) return value.status();
        emit(Op::Assign, slot, static_cast<std::int32_t>(binding->handle), n.pos);
        Compiled c;
        c.info = known(ValueType::Logical);
        return c;
    }

    Result<Compiled> unary(const Node& n, int slot) {
        const size_t start = m_p.code.size();
        auto operand = compile(*n.args[0], slot);
        if (!operand) return operand.status();
        Compiled c;
        if (n.op == Tok::Not) {
            emit(Op::Not, slot, 0, n.pos);
            c.info = known(ValueType::Logical);
        } else {
            emit(n.op == Tok::Minus ? Op::Neg : Op::Plus, slot, 0, n.pos);
            c.info = operand->info;
            c.info.width = 0;
        }
        c.constant = operand->constant;
        if (c.constant) fold(start, slot, c);
        return c;
    }

    static Op binaryOp(Tok t) {
        switch (t) {
            case Tok::Plus:
                return Op::Add;
            case Tok::Minus:
                return Op::Sub;
            case Tok::Star:
                return Op::Mul;
            case Tok::Slash:
                return Op::Div;
            case Tok::Percent:
                return Op::Mod;
            case Tok::Power:
                return Op::Pow;
            case Tok::Eq:
                return Op::Eq;
            case Tok::EqEq:
                return Op::EqExact;
            case Tok::Ne:
                return Op::Ne;
            case Tok::Lt:
                return Op::Lt;
            case Tok::Le:
                return Op::Le;
            case Tok::Gt:
                return Op::Gt;
            case Tok::Ge:
                return Op::Ge;
            default:
                return Op::Contains;
        }
    }

    static ResultInfo arithmeticInfo(Op op, const ResultInfo& a, const ResultInfo& b) {
        if (!a.typeKnown || !b.typeKnown) return {};
        const ValueType x = a.type, y = b.type;
        const bool dateX = x == ValueType::Date || x == ValueType::DateTime;
        const bool dateY = y == ValueType::Date || y == ValueType::DateTime;
        if (op == Op::Add || op == Op::Sub) {
            if (x == ValueType::Character && y == ValueType::Character) {
                return known(ValueType::Character, a.width && b.width ? a.width + b.width : 0);
            }
            if (dateX && isNumericType(y)) return known(x);
            if (op == Op::Add && dateY && isNumericType(x)) return known(y);
            if (op == Op::Sub && dateX && dateY) return known(ValueType::Number);
        }
        if (isNumericType(x) && isNumericType(y)) {
            if ((x == ValueType::Currency || y == ValueType::Currency) && op != Op::Mod &&
                op != Op::Pow) {
                return known(ValueType::Currency, 0, 4);
            }
            return known(ValueType::Number);
        }
        return {};
    }

    Result<Compiled> binary(const Node& n, int slot) {
        const size_t start = m_p.code.size();
        if (n.op == Tok::And || n.op == Tok::Or) {
            auto lhs = compile(*n.args[0], slot);
            if (!lhs) return lhs.status();
            const size_t jump =
                emit(n.op == Tok::And ? Op::JumpIfFalse : Op::JumpIfTrue, slot, 0, n.pos);
            auto rhs = compile(*n.args[1], slot + 1);
            if (!rhs) return rhs.status();
            emit(n.op == Tok::And ? Op::AndJoin : Op::OrJoin, slot, 0, n.pos);
            m_p.code[jump].a = static_cast<std::int32_t>(m_p.code.size());
            Compiled c;
            c.info = known(ValueType::Logical);
            c.constant = lhs->constant && rhs->constant;
            if (c.constant) fold(start, slot, c);
            return c;
        }
        auto lhs = compile(*n.args[0], slot);
        if (!lhs) return lhs.status();
        auto rhs = compile(*n.args[1], slot + 1);
        if (!rhs) return rhs.status();
        const Op op = binaryOp(n.op);
        emit(op, slot, 0, n.pos);
        Compiled c;
        switch (op) {
            case Op::Add:
            case Op::Sub:
            case Op::Mul:
            case Op::Div:
            case Op::Mod:
            case Op::Pow:
                c.info = arithmeticInfo(op, lhs->info, rhs->info);
                break;
            default:
                c.info = known(ValueType::Logical);
                break;
        }
        // Division and powers take SET DECIMALS, "=" and its neighbours SET EXACT.
        const bool settingFree = op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Mod ||
                                 op == Op::EqExact || op == Op::Contains;
        c.constant = lhs->constant && rhs->constant && settingFree;
        if (c.constant) fold(start, slot, c);
        return c;
    }

    int exactBuiltin(std::string_view name) const {
        const auto table = builtinTable();
        for (size_t i = 0; i < table.size(); ++i) {
            if (equalsNoCase(table[i].name, name)) return static_cast<int>(i);
        }
        return -1;
    }

    Result<Compiled> call(const Node& n, int slot) {
        const std::string_view fname = n.parts[0];
        const int argc = static_cast<int>(n.args.size());
        if (argc > 255) return errorAt(err::kTooManyArguments, n.pos);
        int index = exactBuiltin(fname);
        const ProgramFunctionEntry* user = nullptr;
        if (index < 0) {
            user = m_p.functions->find(fname);
            if (!user) index = findBuiltin(fname);
        }
        if (user) return programCall(n, *user, slot);
        if (index < 0) {
            std::string file;
            for (char ch : fname) {
                file.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
            }
            file.append(".prg");
            return errorAt(err::kFileNotFound, n.pos, file);
        }
        const BuiltinInfo& info = builtinTable()[static_cast<size_t>(index)];
        if (argc < info.minArgs) return errorAt(err::kTooFewArguments, n.pos);
        if (info.maxArgs >= 0 && argc > info.maxArgs) {
            return errorAt(err::kTooManyArguments, n.pos);
        }
        if (info.special == Special::Iif) return iif(n, slot);
        if (info.special == Special::Type) return typeCall(n, slot);

        const size_t start = m_p.code.size();
        std::vector<Compiled> args;
        bool allConstant = true;
        for (int i = 0; i < argc; ++i) {
            auto arg = compile(*n.args[static_cast<size_t>(i)], slot + i);
            if (!arg) return arg.status();
            allConstant = allConstant && arg->constant;
            args.push_back(*arg);
        }
        if (argc == 0) m_maxSlot = std::max(m_maxSlot, slot);
        const Op op = info.special == Special::Area ? Op::Area : Op::Builtin;
        if (!strWithConstants(info, args, slot, n.pos)) emit(op, slot, index, n.pos, argc);
        Compiled c;
        c.info = builtinInfo(info, n, args);
        c.constant = allConstant && info.pure && op == Op::Builtin;
        if (c.constant) fold(start, slot, c);
        return c;
    }

    // STR(x, width[, decimals]) with constant width and decimals, the usual form, becomes one
    // Op::Str that carries them (the constants' instructions go).
    bool strWithConstants(const BuiltinInfo& info, const std::vector<Compiled>& args, int slot,
                          int pos) {
        const int argc = static_cast<int>(args.size());
        if (info.fn != fnStr || argc < 2 || m_p.code.size() < args.size()) return false;
        int settings[2] = {10, 0};  // width, decimals
        for (int i = 1; i < argc; ++i) {
            // A constant argument is one Const instruction (folded so if it was more).
            if (!args[static_cast<size_t>(i)].constant) return false;
            const Instr& in = m_p.code[m_p.code.size() - static_cast<size_t>(argc - i)];
            if (in.op != Op::Const || in.slot != slot + i) return false;
            const Value& v = m_p.constants[static_cast<size_t>(in.a)];
            if (v.null || !v.isNumeric()) return false;
            const double d = v.asDouble();
            if (!(d > -1e9 && d < 1e9)) return false;
            settings[i - 1] = static_cast<int>(std::trunc(d));
        }
        // As fnStr and formatStr take them.
        const int width = std::min(settings[0], 255);
        const int decimals = std::clamp(settings[1], 0, 18);
        m_p.code.resize(m_p.code.size() - static_cast<size_t>(argc - 1));
        emit(Op::Str, slot, width, pos, decimals);
        return true;
    }

    static int constantInt(const Node& n, int fallback) {
        if (n.kind == NodeKind::Constant && n.value.isNumeric() && !n.value.null) {
            const double d = n.value.asDouble();
            if (d >= 0 && d < 1e6) return static_cast<int>(d);
        }
        return fallback;
    }

    ResultInfo builtinInfo(const BuiltinInfo& info, const Node& n,
                           const std::vector<Compiled>& args) {
        ResultInfo r;
        if (info.resultKnown) r = known(info.result);
        const std::string_view name = info.name;
        const int argWidth = args.empty() ? 0 : args[0].info.width;
        if (name == "MAX" || name == "MIN" || name == "EVL" || name == "NVL") {
            if (args.size() >= 2 && args[0].info.typeKnown && args[1].info.typeKnown &&
                args[0].info.type == args[1].info.type) {
                r = args[0].info;
            }
        } else if (name == "STR") {
            r.width = args.size() >= 2 ? constantInt(*n.args[1], 0) : 10;
        } else if (name == "PADL" || name == "PADR" || name == "PADC" || name == "SPACE") {
            r.width = constantInt(*n.args[name == "SPACE" ? 0 : 1], 0);
        } else if (name == "LEFT" || name == "RIGHT") {
            r.width = constantInt(*n.args[1], 0);
            if (argWidth && r.width > argWidth) r.width = argWidth;
        } else if (name == "SUBSTR" && args.size() == 3) {
            r.width = constantInt(*n.args[2], 0);
        } else if (name == "UPPER" || name == "LOWER" || name == "PROPER") {
            r.width = argWidth;
        } else if (name == "DTOS") {
            r.width = 8;
        } else if (name == "DTOC") {
            const bool ansi = args.size() == 2;
            r.width = ansi || m_resolver.settings().century ? (ansi ? 8 : 10) : 8;
        } else if (name == "CHR") {
            r.width = 1;
        } else if (name == "TTOC" && args.size() == 2 && constantInt(*n.args[1], 0) == 1) {
            r.width = 14;
        } else if (info.result == ValueType::Number && info.resultKnown) {
            r.decimals = name == "VAL" ? m_resolver.settings().decimals : 0;
        }
        return r;
    }

    Result<Compiled> iif(const Node& n, int slot) {
        auto cond = compile(*n.args[0], slot);
        if (!cond) return cond.status();
        const size_t jumpElse = emit(Op::JumpUnless, slot, 0, n.pos);
        auto a = compile(*n.args[1], slot);
        if (!a) return a.status();
        const size_t jumpEnd = emit(Op::Jump, slot, 0, n.pos);
        m_p.code[jumpElse].a = static_cast<std::int32_t>(m_p.code.size());
        auto b = compile(*n.args[2], slot);
        if (!b) return b.status();
        m_p.code[jumpEnd].a = static_cast<std::int32_t>(m_p.code.size());
        Compiled c;
        if (a->info.typeKnown && b->info.typeKnown && a->info.type == b->info.type) {
            c.info = a->info;
            if (a->info.width != b->info.width) c.info.width = 0;
        }
        return c;
    }

    Result<Compiled> typeCall(const Node& n, int slot) {
        const Node& arg = *n.args[0];
        if (arg.kind == NodeKind::Constant && arg.value.type == ValueType::Character &&
            !arg.value.null) {
            auto nested = compileProgram(arg.value.text, m_resolver, m_p.functions, false);
            if (!nested) {
                Compiled c = constant(Value::character("U"), slot, n.pos);
                return c;
            }
            m_p.nested.push_back(std::move(*nested));
            emit(Op::Type, slot, static_cast<std::int32_t>(m_p.nested.size() - 1), n.pos);
        } else {
            auto text = compile(arg, slot);
            if (!text) return text.status();
            emit(Op::Type, slot, -1, n.pos);
        }
        Compiled c;
        c.info = known(ValueType::Character, 1);
        return c;
    }

    Result<Compiled> programCall(const Node& n, const ProgramFunctionEntry& entry, int slot) {
        const int argc = static_cast<int>(n.args.size());
        if (argc < entry.minArgs) return errorAt(err::kTooFewArguments, n.pos);
        if (argc > entry.maxArgs) return errorAt(err::kTooManyArguments, n.pos);
        for (int i = 0; i < argc; ++i) {
            auto arg = compile(*n.args[static_cast<size_t>(i)], slot + i);
            if (!arg) return arg.status();
        }
        m_p.programFunctions.push_back(entry.fn);
        emit(Op::Program, slot, static_cast<std::int32_t>(m_p.programFunctions.size() - 1), n.pos,
             argc);
        return Compiled{};
    }

public:
    static Result<std::unique_ptr<Program>> compileProgram(std::string_view text,
                                                           Resolver& resolver,
                                                           const FunctionRegistry* functions,
                                                           bool statement);

private:
    Program& m_p;
    Resolver& m_resolver;
    int m_maxSlot = 0;
};

Result<std::unique_ptr<Program>> Compiler::compileProgram(std::string_view text, Resolver& resolver,
                                                          const FunctionRegistry* functions,
                                                          bool statement) {
    const NestingGuard nesting;
    if (!nesting.ok()) return NestingGuard::refused();
    auto root = parse(text, statement, resolver.settings());
    if (!root) return root.status();
    auto program = std::make_unique<Program>();
    program->text.assign(text);
    program->resolver = &resolver;
    program->functions = functions ? functions : &FunctionRegistry::global();
    Compiler compiler(*program, resolver);
    auto result = compiler.compile(**root, 0);
    if (!result) return result.status();
    program->info = result->info;
    program->stack.resize(static_cast<size_t>(compiler.maxSlot()) + 2);
    prepareNumbersOnly(*program);
    program->singleField =
        program->code.size() == 1 && program->code[0].op == Op::Field && program->code[0].slot == 0;
    return program;
}

}  // namespace

Result<std::unique_ptr<Program>> compileProgram(std::string_view text, Resolver& resolver,
                                                const FunctionRegistry* functions, bool statement) {
    return Compiler::compileProgram(text, resolver, functions, statement);
}

namespace {
thread_local int t_nesting = 0;
}  // namespace

NestingGuard::NestingGuard() : m_ok(++t_nesting <= kMaxNesting) {}
NestingGuard::~NestingGuard() { --t_nesting; }
Status NestingGuard::refused() { return Status::fail(err::kNestingTooDeep); }

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

Result<Expression> Expression::compile(std::string_view text, Resolver& resolver,
                                       const CompileOptions& options) {
    auto program = compileProgram(text, resolver, options.functions, options.statement);
    if (!program) return program.status();
    Expression e;
    e.m_program = std::move(*program);
    return e;
}

Status Expression::evalInto(Value& out) {
    if (!m_program) return Status::fail(err::kSyntaxError);
    Program& p = *m_program;
    EvalContext ctx{p.resolver, &p.resolver->beginEvaluation(), {}};
    if (p.singleField) {
        const DirectField* field = p.fields[static_cast<size_t>(p.code[0].a)].direct;
        if (field && field->record) {
            readDirect(*field, out);
            if (out.type != ValueType::Character) out.text.clear();
            return {};
        }
    }
    if (p.numbersOnly && executeNumbers(p, *ctx.settings, out)) return {};
    {
        const NestingGuard nesting;
        if (!nesting.ok()) return NestingGuard::refused();
        KES_RETURN_IF_ERROR(execute(p, ctx, 0, p.code.size()));
    }
    Value& result = p.stack[0];
    if (result.type == ValueType::Character || result.type == ValueType::Binary) {
        out.type = result.type;
        out.null = result.null;
        out.decimals = result.decimals;
        out.width = result.width;
        out.number = result.number;
        out.integer = result.integer;
        // A long text changes hands: the register keeps OUT's storage for the next time.
        if (result.text.size() <= kShortText) {
            out.text.assign(result.text);
        } else {
            out.text.swap(result.text);
        }
        return {};
    }
    out.type = result.type;
    out.null = result.null;
    out.decimals = result.decimals;
    out.width = result.width;
    out.number = result.number;
    out.integer = result.integer;
    out.text.clear();
    return {};
}

Result<bool> Expression::evalBool() {
    if (!m_program) return Status::fail(err::kSyntaxError);
    Program& p = *m_program;
    EvalContext ctx{p.resolver, &p.resolver->beginEvaluation(), {}};
    {
        const NestingGuard nesting;
        if (!nesting.ok()) return NestingGuard::refused();
        KES_RETURN_IF_ERROR(execute(p, ctx, 0, p.code.size()));
    }
    const Value& v = p.stack[0];
    if (v.type != ValueType::Logical) return Status::fail(err::kDataTypeMismatch);
    return !v.null && v.integer != 0;
}

const ResultInfo& Expression::info() const {
    static const ResultInfo kNone;
    return m_program ? m_program->info : kNone;
}

bool Expression::oneField(std::uint32_t& handle) const {
    if (!m_program || !m_program->singleField) return false;
    handle = m_program->fields[static_cast<size_t>(m_program->code[0].a)].handle;
    return true;
}

const std::string& Expression::text() const {
    static const std::string kEmpty;
    return m_program ? m_program->text : kEmpty;
}

Result<Value> evaluate(std::string_view text, Resolver& resolver, const CompileOptions& options) {
    auto e = Expression::compile(text, resolver, options);
    if (!e) return e.status();
    Value v;
    KES_RETURN_IF_ERROR(e->evalInto(v));
    return v;
}

Error nameError(int number, std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Error e = makeError(number, upper);
    e.parameter.assign(name);
    return e;
}

Result<Binding> NullResolver::bind(const NameRef& name) {
    if (!name.alias.empty()) return nameError(err::kAliasNotFound, name.alias);
    if (name.parts.size() > 1 && !name.memvar) {
        return nameError(err::kAliasNotFound, name.parts[0]);
    }
    return nameError(err::kVariableNotFound, name.parts.back());
}

void FunctionRegistry::add(std::string_view name, ProgramFunction fn, int minArgs, int maxArgs) {
    std::string upper = upperAscii(name);
    for (ProgramFunctionEntry& e : m_entries) {
        if (e.name == upper) {
            e.fn = fn;
            e.minArgs = minArgs;
            e.maxArgs = maxArgs;
            return;
        }
    }
    m_entries.push_back(ProgramFunctionEntry{std::move(upper), fn, minArgs, maxArgs});
}

const ProgramFunctionEntry* FunctionRegistry::find(std::string_view name) const {
    for (const ProgramFunctionEntry& e : m_entries) {
        if (e.name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            same = e.name[i] == std::toupper(static_cast<unsigned char>(name[i]));
        }
        if (same) return &e;
    }
    return nullptr;
}

FunctionRegistry& FunctionRegistry::global() {
    static FunctionRegistry registry;
    return registry;
}

}  // namespace engine::expr
