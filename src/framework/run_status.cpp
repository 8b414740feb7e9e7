#include "framework/run_status.h"

#include <QString>

#include "platform/message_service.h"

namespace framework {

namespace {

struct RunStatus {
    bool failed = false;
    bool notAvailable = false;
    bool routed = false;
    bool quit = false;
};

RunStatus& status() {
    static RunStatus s;
    return s;
}

}  // namespace

void noteOperationFailed() { status().failed = true; }
void noteOperationNotAvailable() { status().notAvailable = true; }
void noteRoutedError() { status().routed = true; }
void noteQuit() { status().quit = true; }
bool operationFailedNoted() { return status().failed; }
bool operationNotAvailableNoted() { return status().notAvailable; }
bool routedErrorNoted() { return status().routed; }
bool quitNoted() { return status().quit; }

ExitStatus noted() {
    const RunStatus& s = status();
    if (s.quit) return ExitStatus::Quit;
    if (s.failed || s.routed) return ExitStatus::OperationFailed;
    if (s.notAvailable) return ExitStatus::NotAvailable;
    return ExitStatus::Success;
}
void reportNotAvailable(const QString& operation, const QString& title) {
    noteOperationNotAvailable();
    platform::messageService().messageBox(
        QStringLiteral("%1 is not available in this version.").arg(operation),
        static_cast<int>(platform::Icon::Information), title);
}

void resetRunStatus() { status() = {}; }

}  // namespace framework
