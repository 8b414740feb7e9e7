#include "statements/routine.h"

#include "statements/resolution.h"
#include "statements/runtime.h"

namespace errors {

Routine::Routine(QString routineName, QString method, ErrorFn onError, const void* owner)
    : m_name(std::move(routineName)),
      m_method(std::move(method)),
      m_description(m_name),
      m_onError(std::move(onError)) {
    runtime().pushRoutine(m_name, owner, false);
}

Routine::Routine(QString name, QString description, bool master)
    : m_name(std::move(name)), m_method(m_name), m_description(std::move(description)) {
    runtime().pushRoutine(m_name, nullptr, master);
}

Routine Routine::procedure(const QString& name, const QString& module) {
    const QString upper = name.toUpper();
    QString description = upper;
    if (!module.isEmpty()) {
        description = QStringLiteral("PROCEDURE ") + upper + QLatin1Char(' ') + module;
    }
    return Routine(upper, description, false);
}

Routine Routine::master(const QString& name) {
    return Routine(name.toUpper(), name.toUpper(), true);
}

Routine::Routine(Routine&& other) noexcept
    : m_name(std::move(other.m_name)),
      m_method(std::move(other.m_method)),
      m_description(std::move(other.m_description)),
      m_onError(std::move(other.m_onError)),
      m_active(other.m_active) {
    other.m_active = false;
}

Routine::~Routine() {
    if (m_active) runtime().popRoutine();
}

bool Routine::abandoned() const { return runtime().unwinding(); }

bool Routine::raise(int line, const QString& text, const engine::Error& error) {
    return run(line, text, [&]() { return engine::Status(error); });
}

bool Routine::runStatus(int line, const QString& text, StatementFn statement, void* context) {
    Runtime& rt = runtime();
    for (;;) {
        if (rt.unwinding()) return false;
        const engine::Status status = statement(context);
        if (status.ok()) return !rt.unwinding();
        rt.setLastError(platformError(status.error(), text));
        rt.beginHandling();
        dispatch(rt.lastError(), line);
        const Runtime::Outcome outcome = rt.endHandling();
        if (rt.unwinding()) return false;
        if (outcome != Runtime::Outcome::Retry) return true;
    }
}

void Routine::dispatch(const PlatformError& error, int line) {
    Runtime& rt = runtime();
    if (m_onError) {
        m_onError(error.number(), m_method, line);
        return;
    }
    // A plain procedure: the process-wide hook, else the last resort. Whatever the hook answers,
    // the procedure goes on unless the handler retried, unwound or ended the program itself.
    if (rt.errorHook().installed()) {
        rt.errorHook().invoke(
            ErrorHook::Call{m_description, error.number(), line, error.message(), error.info[2]});
        return;
    }
    if (!rt.lastResort()) return;
    const QString word = rt.lastResort()(error, m_description, line);
    if (word == ccMSG_DEBUG) {
        rt.requestDebug();
    } else if (word == ccMSG_CANCEL) {
        rt.endExecution();
    }
}

}  // namespace errors
