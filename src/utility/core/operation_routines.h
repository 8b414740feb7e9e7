// How an operation of the utility window runs its statements.
//
// Every statement of an operation that can fail with a run-time error runs through an
// errors::Routine made here, so that its error goes up the window's error routing (the window's
// Error, then goError, which logs it in ERRORLOG.DBF and asks through the error dialog) and the
// answer is carried out at the statement:
//
//   void Packer::Pack() {
//       errors::Routine r = m_routines.method("Pack");       // a local of the operation
//       engine::Result<engine::WorkArea*> filemast;
//       if (!KES_RUN(r, filemast = m_ws.open("FILEMAST"))) return cleanup();  // Cancel, Quit
//       if (!filemast) return cleanup();  // answered Continue: nothing to work on
//       ...
//   }
//
// Retry runs the statement again, Continue goes on after it (so look at what it answered before
// using its result), Cancel and Quit abandon the operation: KES_RUN answers false and nothing
// more runs through the routine, so the clean-up calls the engine directly. The failures an
// operation expects and reports with its own message go through reportFailure() instead: the
// message is titled with the window's caption and the run's exit status notes the failure.
//
// Without a window (tests of an operation on its own) the routines are plain procedures, whose
// errors reach the process-wide hook that goError installs.
#pragma once

#include <QPointer>
#include <QString>
#include <string_view>

#include "platform/message_service.h"
#include "statements/routine.h"

namespace framework {
class FrameworkObject;
}

namespace utility {

class OperationRoutines {
public:
    OperationRoutines() = default;
    // WINDOW (the utility window) handles the errors; it must outlive the routines made here or
    // be released, after which errors go to the process-wide hook.
    explicit OperationRoutines(framework::FrameworkObject& window);

    // The routine of the operation method METHOD, to be held in a local variable of it.
    errors::Routine method(const QString& name) const;

private:
    QPointer<QObject> m_window;
    framework::FrameworkObject* m_handler = nullptr;  // the window, while M_WINDOW lives
};

// An expected failure of an operation: TEXT in a message box titled CAPTION with ICON, and noted
// for the exit status.
void reportFailure(std::string_view text, std::string_view caption,
                   platform::Icon icon = platform::Icon::Information);

}  // namespace utility
