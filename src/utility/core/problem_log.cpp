#include "utility/core/problem_log.h"

#include <QObject>
#include <cstdio>

#include "engine/base/error.h"
#include "framework/globals.h"
#include "framework/meta_access.h"

namespace utility {

void reportProblem(const std::string& method, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    QObject* manager = framework::globalObject(framework::kGoError);
    if (!manager) return;
    (void)framework::callMethod(
        manager, QStringLiteral("LogProblem"),
        {engine::err::kUserError, QString::fromStdString(text), QString::fromStdString(method)});
}

}  // namespace utility
