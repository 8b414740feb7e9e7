// Key and FOR expressions through the expression language's session binding; the built-in
// compiler stays the fallback for what it does not take.
#include "engine/bind/compiled_expr.h"
#include "engine/index/key_expression.h"
#include "engine/session/session.h"

namespace engine::index {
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

}  // namespace engine::index
