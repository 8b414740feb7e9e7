// Key and FOR expressions of indexes and relations, compiled by the session binding: the same
// compiler as every other expression of the language.
#include "engine/bind/compiled_expr.h"
#include "engine/index/key_expression.h"
#include "engine/session/session.h"
#include "engine/session/work_area.h"

namespace engine::index {
namespace {

class BoundExpression final : public KeyExpression {
public:
    explicit BoundExpression(bind::CompiledExpr e) : m_expr(std::move(e)) {}
    Status eval(Value& out) override { return m_expr.evalInto(out); }
    bool oneField(WorkArea*& area, int& index) const override {
        return m_expr.oneField(area, index);
    }

private:
    bind::CompiledExpr m_expr;
};

}  // namespace

Result<bool> KeyExpression::evalBool() {
    KES_RETURN_IF_ERROR(eval(m_scratch));
    if (m_scratch.type != ValueType::Logical) return Status::fail(err::kDataTypeMismatch);
    return !m_scratch.null && m_scratch.asBool();
}

Result<std::unique_ptr<KeyExpression>> compileKeyExpression(std::string_view text, WorkArea& area) {
    if (!area.used()) return Status::fail(err::kNoTableOpen);
    auto compiled = bind::compileFor(area.session(), area.number(), text);
    if (!compiled.ok()) return compiled.status();
    return std::unique_ptr<KeyExpression>(std::make_unique<BoundExpression>(std::move(*compiled)));
}

}  // namespace engine::index
