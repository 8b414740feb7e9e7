#include "utility/core/operation_routines.h"

#include "framework/framework_object.h"
#include "framework/run_status.h"

namespace utility {

OperationRoutines::OperationRoutines(framework::FrameworkObject& window)
    : m_window(window.asObject()), m_handler(&window) {}

errors::Routine OperationRoutines::method(const QString& name) const {
    if (!m_window) return errors::Routine::procedure(name);
    QPointer<QObject> window = m_window;
    framework::FrameworkObject* handler = m_handler;
    const QString routineName = window->objectName() + QLatin1Char('.') + name;
    return errors::Routine(
        routineName, name,
        [window, handler](int number, const QString& method, int line) {
            if (window) (void)handler->Error(number, method, line);
        },
        static_cast<const void*>(static_cast<const QObject*>(window.data())));
}

void reportFailure(std::string_view text, std::string_view caption, platform::Icon icon) {
    framework::noteOperationFailed();
    platform::messageService().messageBox(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), static_cast<int>(icon),
        QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

}  // namespace utility
