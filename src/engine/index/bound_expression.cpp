// Key and FOR expressions through the expression language's session binding, when it is part
// of the build; the built-in compiler stays the fallback for what it does not take.
#include "engine/index/key_expression.h"

#ifdef KES_HAVE_KBIND
#include "engine/bind/compiled_expr.h"
#include "engine/session/session.h"
#endif

namespace engine::index {

#ifdef KES_HAVE_KBIND
namespace {

class BoundExpression final : public KeyExpression {
public:
    explicit BoundExpression(bind::CompiledExpr e) : m_expr(std::move(e)) {}
    Status eval(Value& out) override { return m_expr.evalInto(out); }

private:
    bind::CompiledExpr m_expr;
};

}  // namespace

Result<std::unique_ptr<KeyExpression>> compileBoundExpression(std::string_view text,
                                                              WorkArea& area) {
    auto compiled = bind::compileFor(area.session(), area.number(), text);
    if (!compiled.ok()) return compiled.status();
    return std::unique_ptr<KeyExpression>(std::make_unique<BoundExpression>(std::move(*compiled)));
}
#else
Result<std::unique_ptr<KeyExpression>> compileBoundExpression(std::string_view, WorkArea&) {
    return Status::fail(err::kNotAFunction);
}
#endif

bool haveBoundExpressions() {
#ifdef KES_HAVE_KBIND
    return true;
#else
    return false;
#endif
}

}  // namespace engine::index
