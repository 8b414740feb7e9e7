// A compiled expression: text parsed and compiled once, evaluated many times.
//
//   auto compiled = engine::expr::Expression::compile("STR(t.sales, 6, 1)", resolver);
//   if (!compiled) report(compiled.error());   // number, message, position
//   engine::Value v;
//   Status s = compiled->evalInto(v);           // reuses v's storage
//
// An Expression keeps a pointer to its resolver, which must outlive it. It is not thread-safe:
// evaluation uses scratch storage inside the object. It may be moved, not copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/expr/registry.h"
#include "engine/expr/resolver.h"

namespace engine::expr {

struct Program;

// What is known of the result before any evaluation: always the type for text, number, date and
// logical results of fields, literals and most functions; the width for text when it is fixed
// (fields, PADL/PADR, LEFT with a constant, STR, DTOS ...).
struct ResultInfo {
    bool typeKnown = false;
    ValueType type = ValueType::Logical;
    int width = 0;  // 0 when not known
    int decimals = 0;
};

struct CompileOptions {
    const FunctionRegistry* functions = nullptr;  // nullptr: FunctionRegistry::global()
    // Statement form: "target = value" assigns (a variable or property), anything else is
    // evaluated for its effect (a method call).
    bool statement = false;
};

class Expression {
public:
    Expression();
    ~Expression();
    Expression(Expression&&) noexcept;
    Expression& operator=(Expression&&) noexcept;
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    // Syntax errors (10), unknown names (12, 13, 1734 ...), unknown functions (1, with the
    // parameter "name.prg") and argument counts (1229, 1230) carry the offset of the fault in
    // Error::position; so do the run-time errors of evalInto (107, 9, 11, 1307 ...). Constant
    // parts that do not depend on settings are computed once here.
    static Result<Expression> compile(std::string_view text, Resolver& resolver,
                                      const CompileOptions& options = {});

    // Evaluates once; OUT receives the result (its string storage is reused).
    Status evalInto(Value& out);
    // For filters and FOR clauses: .NULL. counts as false; a non-logical result is error 9.
    Result<bool> evalBool();

    const ResultInfo& info() const;
    const std::string& text() const;
    bool valid() const { return m_program != nullptr; }
    // Whether the expression reads one field and does nothing else; HANDLE receives the
    // resolver's handle of it.
    bool oneField(std::uint32_t& handle) const;

private:
    std::unique_ptr<Program> m_program;
};

// Compiles and evaluates TEXT once (tools, tests).
Result<Value> evaluate(std::string_view text, Resolver& resolver,
                       const CompileOptions& options = {});

}  // namespace engine::expr
