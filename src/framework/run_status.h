// What a run of the program has come to, for its exit status. Operations note a failure they
// reported to the user; the entry notes an operation that is not available; the error manager's
// own state (an error routed to it, Quit) is read by the entry. The codes are documented in the
// README ("Exit status").
#pragma once

class QString;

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
// A run-time error reached the error manager (logged or shown, not suppressed).
void noteRoutedError();
// An error was answered with Quit.
void noteQuit();
bool operationFailedNoted();
bool operationNotAvailableNoted();
bool routedErrorNoted();
bool quitNoted();
// The exit status for what was noted: Quit, else a failure or routed error, else an operation
// not available, else success.
ExitStatus noted();
// OPERATION (what the user calls it) is not built into this program: said in a message titled
// TITLE, and noted for the exit status.
void reportNotAvailable(const QString& operation, const QString& title);

// Forgets what was noted (start of a run, tests).
void resetRunStatus();

}  // namespace framework
