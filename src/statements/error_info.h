// The error information that travels with a run-time error: the platform's seven entries for
// the failing statement, and the twelve-entry row that the error manager and the windows keep.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <array>

#include "statements/variant_kinds.h"

namespace engine {
struct Error;
}

namespace errors {

// Entries of a twelve-entry error row, numbered from 1 as callers name them.
inline constexpr int cnAERR_NUMBER = 1;    // error number
inline constexpr int cnAERR_MESSAGE = 2;   // message text
inline constexpr int cnAERR_OBJECT = 3;    // the message's parameter (file, alias, variable ...)
inline constexpr int cnAERR_WORKAREA = 4;  // work area number, automation server name, or null
inline constexpr int cnAERR_TRIGGER = 5;   // failed trigger: 1 insert, 2 update, 3 delete
inline constexpr int cnAERR_EXTRA1 = 6;
inline constexpr int cnAERR_EXTRA2 = 7;
inline constexpr int cnAERR_METHOD = 8;     // routine or qualified method of the error
inline constexpr int cnAERR_LINE = 9;       // line within that routine
inline constexpr int cnAERR_SOURCE = 10;    // text of the failing statement, or empty
inline constexpr int cnAERR_DATETIME = 11;  // when the error was recorded
inline constexpr int cnAERR_USER = 12;      // user name; nothing fills it
inline constexpr int kErrorRowSize = 12;
inline constexpr int kPlatformInfoSize = 7;

// Error numbers the routing and the manager treat specially.
inline constexpr int cnERR_TRIGGER_FAILED = 1539;  // Trigger failed.
inline constexpr int cnERR_CANT_SET_FOCUS = 2012;  // SetFocus from within a validation.
// The platform gives no number for "data environment already unloaded"; the data-environment
// classes of this system raise this one.
inline constexpr int cnERR_DE_UNLOADED = 2101;

// The platform's error information of one failing statement: the seven entries (null where the
// platform gives nothing) and the statement's text.
struct PlatformError {
    std::array<QVariant, kPlatformInfoSize> info;  // entry N at info[N - 1]
    QString statement;

    int number() const { return info[0].toInt(); }
    QString message() const { return info[1].toString(); }
    bool empty() const { return info[0].isNull(); }
};

// The information of an engine error raised by STATEMENT: number, message, parameter (null when
// none), work area (null when none), trigger and the two extra entries null.
PlatformError platformError(const engine::Error& error, const QString& statement = {});
// An error of NUMBER with MESSAGE raised by the program itself.
PlatformError platformError(int number, const QString& message, const QVariant& parameter = {},
                            const QString& statement = {});

// A twelve-entry row, entries numbered 1 to 12. Entries start empty (invalid QVariant).
class ErrorRow {
public:
    // REQUIRES: 1 <= n <= 12
    QVariant& operator[](int n) { return m_entries[static_cast<size_t>(n - 1)]; }
    const QVariant& operator[](int n) const { return m_entries[static_cast<size_t>(n - 1)]; }
    void clear() { m_entries = {}; }

private:
    std::array<QVariant, kErrorRowSize> m_entries{};
};

}  // namespace errors
