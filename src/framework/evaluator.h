// The seam through which framework classes evaluate expression texts held in their properties
// (a header's click method, a column's update expression). The expression language installs its
// evaluator; until then paths of globals ("goApp.cCaption") and calls of methods without
// arguments ("goVy_Util.Reindex()") are understood.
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
