#include "engine/bind/compiled_expr.h"

#include "engine/bind/session_resolver.h"
#include "engine/session/session.h"

namespace engine::bind {

CompiledExpr::CompiledExpr() = default;
CompiledExpr::~CompiledExpr() = default;
CompiledExpr::CompiledExpr(CompiledExpr&&) noexcept = default;
CompiledExpr& CompiledExpr::operator=(CompiledExpr&&) noexcept = default;

Status CompiledExpr::evalInto(Value& out) { return m_expr.evalInto(out); }
Result<bool> CompiledExpr::evalBool() { return m_expr.evalBool(); }
const expr::ResultInfo& CompiledExpr::info() const { return m_expr.info(); }
const std::string& CompiledExpr::text() const { return m_expr.text(); }

bool CompiledExpr::oneField(WorkArea*& area, int& index) const {
    std::uint32_t handle = 0;
    return m_expr.oneField(handle) && m_resolver && m_resolver->fieldOf(handle, area, index);
}

Result<CompiledExpr> compileFor(Session& session, int defaultArea, std::string_view text,
                                const BindOptions& options) {
    if (defaultArea < 0 || defaultArea > Session::kMaxAreas) {
        return Status::fail(err::kInvalidArgument);
    }
    CompiledExpr compiled;
    compiled.m_resolver = std::make_unique<SessionResolver>(session, defaultArea, options.outer);
    expr::CompileOptions compileOptions;
    compileOptions.functions = options.functions;
    compileOptions.statement = options.statement;
    auto e = expr::Expression::compile(text, *compiled.m_resolver, compileOptions);
    if (!e) return e.status();
    compiled.m_expr = std::move(*e);
    return compiled;
}

Result<RecordPredicate> compilePredicate(Session& session, int defaultArea, std::string_view text,
                                         const BindOptions& options) {
    auto compiled = compileFor(session, defaultArea, text, options);
    if (!compiled) return compiled.status();
    auto shared = std::make_shared<CompiledExpr>(std::move(*compiled));
    return RecordPredicate([shared](WorkArea&) { return shared->evalBool(); });
}

Status setFilter(WorkArea& area, std::string_view text, const BindOptions& options) {
    auto predicate = compilePredicate(area.session(), area.number(), text, options);
    if (!predicate) return predicate.status();
    area.setFilter(std::move(*predicate), std::string(text));
    return {};
}

}  // namespace engine::bind
