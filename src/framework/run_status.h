// What a run of the program has come to, for its exit status. Operations note a failure they
// reported to the user; the entry notes an operation that is not available; the error manager's
// own state (an error routed to it, Quit) is read by the entry. The codes are documented in the
// README ("Exit status").
#pragma once

namespace framework {

enum class ExitStatus : int {
    Success = 0,          // every requested operation ran; no failure, no routed error
    StartupRefused = 1,   // second copy, or App, the error manager or the application type
                          // not created
    OperationFailed = 2,  // an operation reported a failure, was cancelled, or an error reached
                          // the error manager
    Quit = 3,             // an error was answered with Quit (by the user or unattended)
    NotAvailable = 4,     // an operation asked for is not built into this program
};

// An operation showed a failure (something it was asked to do was not done).
void noteOperationFailed();
// An operation that was asked for does not exist in this program.
void noteOperationNotAvailable();
bool operationFailedNoted();
bool operationNotAvailableNoted();
// Forgets what was noted (start of a run, tests).
void resetRunStatus();

}  // namespace framework
