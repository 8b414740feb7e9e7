// Running a routine statement by statement, so that a failing statement reaches the object's
// Error (or, in a plain procedure, the process-wide error hook) with the platform's error
// information, and the answer is carried out at the statement:
//
//   errors::Routine r(*this, "Reindex");              // a method of this object
//   if (!KES_RUN(r, session.use("FILEMAST"))) return; // false: the routine is being abandoned
//   KES_RUN(r, table.setOrder("NAME"));               // Retry runs it again, Continue goes on
//
// Cancel abandons every routine up to the return-to routine: their run() calls answer false and
// run nothing until the chain has shrunk to it ("MASTER" is the routine made with master(): the
// one that runs the event loop, or the batch operations). Ending execution abandons every routine
// and quits the event loop. Debug: the shipped program has no debugger; the runtime calls the
// debugger action when one is installed (none is by default) and the routine goes on after the
// failing statement, as the platform's run time does when asked to suspend. A routine must be a
// local variable, so that routines end in the reverse order of their start.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <type_traits>
#include <utility>

#include "engine/base/error.h"
#include "statements/error_info.h"

namespace errors {

class Routine {
public:
    // Called with the error number, the bare method name and the line.
    using ErrorFn = std::function<void(int number, const QString& method, int line)>;

    // A method of an object whose Error(int, QString, int) handles the method's errors. The
    // routine's name on the call chain is the object's name, a dot and METHOD.
    template <typename T>
    Routine(T& object, QString method)
        : Routine(
              qualifiedName(object, method), method,
              [&object](int n, const QString& m, int l) { object.Error(n, m, l); },
              ownerOf(object)) {}

    // A method with an explicit handler and owner (the owner identifies the object on the
    // call chain).
    Routine(QString routineName, QString method, ErrorFn onError, const void* owner);

    // A plain procedure NAME defined in the source file MODULE: its failing statements reach the
    // process-wide error hook, which names it "PROCEDURE NAME module".
    static Routine procedure(const QString& name, const QString& module = {});
    // The outermost routine, the one that runs the event loop (or the batch operations):
    // cancelling to "MASTER" ends here.
    static Routine master(const QString& name);

    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    Routine(Routine&& other) noexcept;
    Routine& operator=(Routine&&) = delete;
    ~Routine();

    // Runs STATEMENT, whose text is TEXT, at LINE. STATEMENT answers engine::Status,
    // engine::Result<T> or nothing. On failure the error becomes the last error and is handed
    // on; the statement then runs again (Retry) or the routine goes on after it. Answers false
    // when the routine is being abandoned (then STATEMENT was not run, or not completed).
    template <typename F>
    bool run(int line, const QString& text, F&& statement) {
        auto once = [&]() -> engine::Status {
            using R = std::invoke_result_t<F&>;
            if constexpr (std::is_void_v<R>) {
                statement();
                return {};
            } else if constexpr (std::is_same_v<std::decay_t<R>, engine::Status>) {
                return statement();
            } else {
                auto result = statement();
                return result.ok() ? engine::Status() : result.status();
            }
        };
        // Called through a plain function pointer: running a statement allocates nothing.
        return runStatus(
            line, text, [](void* context) { return (*static_cast<decltype(once)*>(context))(); },
            &once);
    }
    // Raises ERROR at LINE as if the statement TEXT had failed with it.
    bool raise(int line, const QString& text, const engine::Error& error);

    // True while the chain unwinds past this routine: the caller should return.
    bool abandoned() const;
    // The routine's description as the hook names it: "PROCEDURE NAME module" for a plain
    // procedure with a module, else its name.
    const QString& description() const { return m_description; }
    const QString& name() const { return m_name; }

private:
    Routine(QString name, QString description, bool master);
    // Objects are identified by their QObject address when they have one, so that a window
    // can recognise its own methods on the call chain.
    template <typename T>
    static const void* ownerOf(T& object) {
        if constexpr (std::is_base_of_v<QObject, T>) {
            return static_cast<const void*>(static_cast<const QObject*>(&object));
        } else {
            return static_cast<const void*>(&object);
        }
    }
    template <typename T>
    static QString qualifiedName(T& object, const QString& method) {
        if constexpr (requires { object.Name(); }) {
            return object.Name() + QLatin1Char('.') + method;
        } else if constexpr (requires { object.objectName(); }) {
            return object.objectName() + QLatin1Char('.') + method;
        } else {
            return method;
        }
    }
    using StatementFn = engine::Status (*)(void* context);
    bool runStatus(int line, const QString& text, StatementFn statement, void* context);
    void dispatch(const PlatformError& error, int line);

    QString m_name;
    QString m_method;
    QString m_description;
    ErrorFn m_onError;
    bool m_active = true;
};

}  // namespace errors

// Runs EXPR as a statement of ROUTINE, with the current line and EXPR's text.
#define KES_RUN(routine, ...) \
    (routine).run(__LINE__, QStringLiteral(#__VA_ARGS__), [&]() { return (__VA_ARGS__); })
