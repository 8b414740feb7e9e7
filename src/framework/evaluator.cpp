#include "framework/evaluator.h"

#include "framework/meta_access.h"

namespace framework {

namespace {
Evaluator& installed() {
    static Evaluator evaluator;
    return evaluator;
}

engine::Result<QVariant> builtIn(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.endsWith(QStringLiteral("()"))) {
        const QString call = trimmed.chopped(2);
        const qsizetype dot = call.lastIndexOf(u'.');
        if (dot > 0) {
            engine::Result<QVariant> owner = resolvePath(call.left(dot));
            if (!owner) return owner;
            return callMethod(toObject(owner.value()), call.mid(dot + 1));
        }
    }
    return resolvePath(trimmed);
}
}  // namespace

Evaluator setEvaluator(Evaluator evaluator) {
    Evaluator old = std::move(installed());
    installed() = std::move(evaluator);
    return old;
}

engine::Result<QVariant> evaluate(const QString& text) {
    if (installed()) return installed()(text);
    return builtIn(text);
}

}  // namespace framework
