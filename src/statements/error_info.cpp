#include "statements/error_info.h"

#include "engine/base/error.h"

namespace errors {

PlatformError platformError(const engine::Error& error, const QString& statement) {
    PlatformError e;
    e.info[0] = error.number;
    e.info[1] = QString::fromStdString(error.message);
    if (!error.parameter.empty()) e.info[2] = QString::fromStdString(error.parameter);
    if (error.workArea != 0) e.info[3] = error.workArea;
    e.statement = statement;
    return e;
}

PlatformError platformError(int number, const QString& message, const QVariant& parameter,
                            const QString& statement) {
    PlatformError e;
    e.info[0] = number;
    e.info[1] = message;
    e.info[2] = parameter;
    e.statement = statement;
    return e;
}

}  // namespace errors
