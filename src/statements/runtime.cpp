#include "statements/runtime.h"

#include <QCoreApplication>

namespace errors {

Runtime& Runtime::instance() {
    static Runtime runtime;
    return runtime;
}

ErrorHook Runtime::replaceErrorHook(ErrorHook hook) {
    ErrorHook previous = std::move(m_hook);
    m_hook = std::move(hook);
    return previous;
}

QString Runtime::routineAt(int index) const {
    if (index < 0 || index >= depth()) return {};
    return m_frames[static_cast<size_t>(index)].name;
}

const void* Runtime::ownerAt(int index) const {
    if (index < 0 || index >= depth()) return nullptr;
    return m_frames[static_cast<size_t>(index)].owner;
}

QString Runtime::currentRoutine() const { return routineAt(depth() - 1); }

QStringList Runtime::callChain() const {
    QStringList names;
    for (const Frame& f : m_frames) names << f.name;
    return names;
}

void Runtime::requestRetry() {
    if (!m_handling.empty()) m_handling.back() = Outcome::Retry;
}

void Runtime::requestDebug() {
    if (m_debugger) m_debugger(m_lastError);
    if (!m_handling.empty()) m_handling.back() = Outcome::Continue;
}

void Runtime::unwindTo(const QString& routine) {
    if (routine.isEmpty()) {
        endExecution();
        return;
    }
    int target = -1;
    if (routine.compare(kMasterRoutine, Qt::CaseInsensitive) != 0) {
        for (int i = depth() - 1; i >= 0; --i) {
            if (m_frames[static_cast<size_t>(i)].name.compare(routine, Qt::CaseInsensitive) == 0) {
                target = i + 1;
                break;
            }
        }
    }
    if (target < 0) {
        // The outermost routine: the one marked as master, or none (everything is abandoned).
        target = 0;
        for (int i = 0; i < depth(); ++i) {
            if (m_frames[static_cast<size_t>(i)].master) {
                target = i + 1;
                break;
            }
        }
    }
    if (unwinding() && m_unwindDepth < target) target = m_unwindDepth;
    m_unwindDepth = depth() > target ? target : -1;
}

void Runtime::endExecution() {
    m_ended = true;
    m_unwindDepth = depth() > 0 ? 0 : -1;
    if (m_endProgram) {
        m_endProgram();
    } else if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::exit(0);
    }
}

void Runtime::endEventLoop() {
    if (m_endEventLoop) {
        m_endEventLoop();
    } else if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::quit();
    }
}

void Runtime::setEndProgramAction(std::function<void()> action) {
    m_endProgram = std::move(action);
}

void Runtime::setEndEventLoopAction(std::function<void()> action) {
    m_endEventLoop = std::move(action);
}

void Runtime::setDebuggerAction(std::function<void(const PlatformError&)> action) {
    m_debugger = std::move(action);
}

void Runtime::pushRoutine(const QString& name, const void* owner, bool master) {
    m_frames.push_back(Frame{name, owner, master});
}

void Runtime::popRoutine() {
    if (m_frames.empty()) return;
    m_frames.pop_back();
    if (unwinding() && depth() <= m_unwindDepth) m_unwindDepth = -1;
}

void Runtime::beginHandling() { m_handling.push_back(Outcome::Continue); }

Runtime::Outcome Runtime::endHandling() {
    if (m_handling.empty()) return Outcome::Continue;
    Outcome o = m_handling.back();
    m_handling.pop_back();
    return o;
}

void Runtime::resetForTest() {
    m_lastError = {};
    m_hook = {};
    m_development = false;
    m_unattended = false;
    m_frames.clear();
    m_handling.clear();
    m_unwindDepth = -1;
    m_ended = false;
    m_endProgram = {};
    m_endEventLoop = {};
    m_debugger = {};
    m_lastResort = {};
}

}  // namespace errors
