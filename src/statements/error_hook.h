// The process-wide error hook: what runs when an error has no object to handle it (a plain
// procedure, an object without error handling, or a member whose routing found nobody).
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

namespace errors {

// A hook is a callable plus the text that describes it (what a caller saves and shows). A
// procedure hook is run for its effect and yields "Continue"; a function hook yields its value
// as the resolution. A default-constructed hook is "no hook".
class ErrorHook {
public:
    enum class Kind { Procedure, Function };

    // What the hook's references name: the running routine (or qualified method), the error
    // number, the line, the message and the error's parameter.
    struct Call {
        QString method;
        int number = 0;
        int line = 0;
        QString message;
        QVariant parameter;
    };
    using Handler = std::function<QVariant(const Call&)>;

    ErrorHook() = default;
    ErrorHook(QString text, Kind kind, Handler handler)
        : m_text(std::move(text)), m_kind(kind), m_handler(std::move(handler)) {}

    bool installed() const { return static_cast<bool>(m_handler); }
    const QString& text() const { return m_text; }
    Kind kind() const { return m_kind; }
    // The resolution: "Continue" for a procedure, the handler's value for a function, an
    // invalid QVariant when no hook is installed.
    QVariant invoke(const Call& call) const;

private:
    QString m_text;
    Kind m_kind = Kind::Procedure;
    Handler m_handler;
};

}  // namespace errors
