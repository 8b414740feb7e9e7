#include "framework/framework_object.h"

#include "framework/error_router.h"

namespace framework {

QString FrameworkObject::Error(int tnError, const QString& tcMethod, int tnLine) {
    ErrorEvent event;
    event.object = asObject();
    event.number = tnError;
    event.method = tcMethod;
    event.line = tnLine;
    event.message = raisedMessage();
    event.statement = raisedStatement();
    return routeError(event);
}

}  // namespace framework
