#include "framework/evaluator.h"

#include "framework/expr_resolver.h"

namespace framework {

namespace {
Evaluator& installed() {
    static Evaluator evaluator;
    return evaluator;
}

}  // namespace

Evaluator setEvaluator(Evaluator evaluator) {
    Evaluator old = std::move(installed());
    installed() = std::move(evaluator);
    return old;
}

engine::Result<QVariant> evaluate(const QString& text) {
    if (installed()) return installed()(text);
    return evaluateWithObjects(text);
}

}  // namespace framework
