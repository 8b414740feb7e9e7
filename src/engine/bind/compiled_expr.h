// Expressions compiled against a data session: index keys, FOR clauses, filters, LOCATE
// conditions, relation expressions, formulas.
//
//   auto key = engine::bind::compileFor(session, area, "UPPER(name) + DTOS(born)");
//   if (!key) return key.status();            // error number, message, position
//   engine::Value v;
//   Status s = key->evalInto(v);               // on the current record; reuses v's storage
//
// Field references are resolved to a work area and a field position when compiled; bare names
// look in DEFAULTAREA first (0: the session's selected area at compile time). Work-area functions
// without an argument (EOF(), RECNO() ...) refer to the default area as well. Names that are not
// fields go to the optional outer resolver (memory variables, object properties and methods).
//
// A CompiledExpr keeps references to its session (and outer resolver), which must outlive it.
// Not thread-safe. Movable, not copyable.
#pragma once

#include <memory>
#include <string_view>

#include "engine/base/error.h"
#include "engine/base/value.h"
#include "engine/expr/expression.h"
#include "engine/session/work_area.h"

namespace engine {
class Session;
}

namespace engine::bind {

class SessionResolver;

struct BindOptions {
    expr::Resolver* outer = nullptr;                    // variables, objects; nullptr: none
    const expr::FunctionRegistry* functions = nullptr;  // nullptr: the global registry
    bool statement = false;                             // "target = value" assigns
};

class CompiledExpr {
public:
    CompiledExpr();
    ~CompiledExpr();
    CompiledExpr(CompiledExpr&&) noexcept;
    CompiledExpr& operator=(CompiledExpr&&) noexcept;

    // Evaluates on the current records of the session's areas. Allocation-free for keys and
    // formulas over fixed-width fields once OUT has grown to the result's size.
    Status evalInto(Value& out);
    // Logical result; .NULL. counts as false; another type is error 9.
    Result<bool> evalBool();

    // Known after compiling: the result type and, for text of fixed width (fields, STR, PADR,
    // DTOS, LEFT with a constant ...), its width (0 when not known: evaluate once to learn it).
    const expr::ResultInfo& info() const;
    ValueType type() const { return info().type; }
    int width() const { return info().width; }
    const std::string& text() const;
    // Whether the expression is one field and nothing else: AREA and INDEX receive the work
    // area and the field's index in the table open there.
    bool oneField(WorkArea*& area, int& index) const;

private:
    friend Result<CompiledExpr> compileFor(Session&, int, std::string_view, const BindOptions&);
    std::unique_ptr<SessionResolver> m_resolver;
    expr::Expression m_expr;
};

// Compiles TEXT against SESSION with DEFAULTAREA (0 = the selected area). Errors carry the
// platform's numbers and the offset in the text (Error::position).
Result<CompiledExpr> compileFor(Session& session, int defaultArea, std::string_view text,
                                const BindOptions& options = {});

// A filter or LOCATE/COUNT condition for the work area's predicate slots: compiled once, true
// when the expression is .T. (null counts as false).
Result<RecordPredicate> compilePredicate(Session& session, int defaultArea, std::string_view text,
                                         const BindOptions& options = {});

// SET FILTER TO TEXT on AREA (compiled against the area's session, bare names in AREA).
Status setFilter(WorkArea& area, std::string_view text, const BindOptions& options = {});

}  // namespace engine::bind
