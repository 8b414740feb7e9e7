// The run-time side of errors: the last error's information, the process-wide error hook, the
// chain of running routines, and how a failing statement is told to go on (continue, retry,
// unwind to a routine, end the program). One instance per process, used from the UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "statements/error_hook.h"
#include "statements/error_info.h"

namespace errors {

// The routine name that means the outermost routine of the program.
inline const QString kMasterRoutine = QStringLiteral("MASTER");

class Runtime {
public:
    static Runtime& instance();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The information of the most recent failing statement (the platform's seven entries).
    const PlatformError& lastError() const { return m_lastError; }
    void setLastError(PlatformError error) { m_lastError = std::move(error); }

    // The process-wide error hook. replaceErrorHook answers the hook that was in force.
    const ErrorHook& errorHook() const { return m_hook; }
    ErrorHook replaceErrorHook(ErrorHook hook);

    // True when the program runs with its development tools (statement texts are recorded,
    // Debug is offered, Quit ends the event loop instead of the program).
    bool developmentEnvironment() const { return m_development; }
    void setDevelopmentEnvironment(bool on) { m_development = on; }
    // True when nobody can answer a dialog (no display): the error manager then prints the
    // error and answers Cancel.
    bool unattended() const { return m_unattended; }
    void setUnattended(bool on) { m_unattended = on; }

    // --- The chain of running routines (Routine pushes and pops). Index 0 is the outermost.
    int depth() const { return static_cast<int>(m_frames.size()); }
    QString routineAt(int index) const;
    // The object whose method runs at INDEX (null for a plain procedure).
    const void* ownerAt(int index) const;
    QString currentRoutine() const;  // empty when no routine runs
    // The routine names, outermost first (what the platform lists as the call chain).
    QStringList callChain() const;

    // --- How the failing statement goes on. These act on the statement whose error is being
    // handled now (the innermost); without one they only affect unwinding.
    void requestRetry();
    // "Debug": no debugger ships with the program. A debugger callback, when set, is called
    // with the error; the statement then goes on as after Continue.
    void requestDebug();
    // Abandon every routine above ROUTINE (matched without regard to case, innermost first);
    // ROUTINE then goes on after the call that led here. "MASTER", or a name not on the chain,
    // means the outermost routine. An empty name ends execution.
    void unwindTo(const QString& routine);
    // Abandon every routine and call the end-program action (by default: quit the event loop).
    void endExecution();
    // End the event loop (the outermost routine then goes on after it). Routines still run.
    void endEventLoop();

    // True while routines are being abandoned: statements are skipped until the target is
    // reached.
    bool unwinding() const { return m_unwindDepth >= 0; }
    // True once endExecution has been called (until clearEnded).
    bool executionEnded() const { return m_ended; }
    void clearEnded() { m_ended = false; }

    // Replaceable actions, for the program entry and for tests. Empty resets to the default.
    void setEndProgramAction(std::function<void()> action);
    void setEndEventLoopAction(std::function<void()> action);
    void setDebuggerAction(std::function<void(const PlatformError&)> action);
    // What happens for an error that reaches no handler and no hook: answers a resolution word
    // (empty for none). By default the error goes on as after Continue.
    using LastResort =
        std::function<QString(const PlatformError&, const QString& method, int line)>;
    void setLastResort(LastResort handler) { m_lastResort = std::move(handler); }
    const LastResort& lastResort() const { return m_lastResort; }

    // --- Used by Routine and Statement.
    void pushRoutine(const QString& name, const void* owner, bool master);
    void popRoutine();
    // One failing statement being handled; nested when a handler's own statement fails.
    enum class Outcome { Continue, Retry };
    void beginHandling();
    Outcome endHandling();

    // Back to the state at start-up (tests).
    void resetForTest();

private:
    Runtime() = default;

    PlatformError m_lastError;
    ErrorHook m_hook;
    bool m_development = false;
    bool m_unattended = false;
    struct Frame {
        QString name;
        const void* owner = nullptr;
        bool master = false;
    };
    std::vector<Frame> m_frames;
    std::vector<Outcome> m_handling;  // one per failing statement being handled
    int m_unwindDepth = -1;           // depth to unwind to, -1 when not unwinding
    bool m_ended = false;
    std::function<void()> m_endProgram;
    std::function<void()> m_endEventLoop;
    std::function<void(const PlatformError&)> m_debugger;
    LastResort m_lastResort;
};

inline Runtime& runtime() { return Runtime::instance(); }

}  // namespace errors
