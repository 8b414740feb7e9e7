// The seam through which framework classes evaluate expression texts held in their properties
// (a header's click method, a column's update expression). By default the expression language
// evaluates them over globals and objects (framework/expr_resolver.h); a program that also has
// tables open installs an evaluator whose resolver knows both.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

#include "engine/base/error.h"

namespace framework {

using Evaluator = std::function<engine::Result<QVariant>(const QString& text)>;

Evaluator setEvaluator(Evaluator evaluator);
engine::Result<QVariant> evaluate(const QString& text);

}  // namespace framework
