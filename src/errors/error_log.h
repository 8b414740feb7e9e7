// Writing one error to the error log: a record of the log table (created when missing), or a
// block of lines appended to a text file. Nothing here reports failure to the user: an error
// that cannot be logged is simply not logged.
#pragma once

#include <QString>

#include "statements/error_info.h"

namespace engine {
class Session;
}

namespace errors {

// The log table's fields, in order: DATETIME T, USER C(10), ERR_NUM I, MESSAGE C(128), LINE I,
// METHOD C(128), SOURCE C(128), ALIAS C(128), TRIGGER C(6), OTHER1 C(128), OTHER2 C(128),
// MEMVARS M. A free table of the newer variant with its memo file.
inline constexpr int kLogTextWidth = 128;

// The "alias" of ROW: entry 4 empty gives the alias selected in SESSION, a number the alias of
// that work area, anything else entry 4 itself.
QString logAlias(engine::Session& session, const ErrorRow& row);
// The "trigger" of ROW: "Insert", "Update" or "Delete" for the trigger-failed error with entry 5
// given, else empty.
QString logTrigger(const ErrorRow& row);

// Appends ROW to the log table FILE, found as SESSION finds tables (current directory, then the
// search path) or created in the current directory when missing; opened shared under a unique
// alias in a free work area and closed again. The selected work area is left as it was.
// MEMVARS goes to the memo. Answers whether a record was written.
bool appendToLogTable(engine::Session& session, const QString& file, const ErrorRow& row,
                      const QString& memvars);

// The lines a text log receives for ROW (each ended by CR LF), followed by an empty line.
QString logTextBlock(const ErrorRow& row);
// Appends logTextBlock(ROW) to FILE, creating it when missing: the block is written whole at the
// end while the writer holds the log's append lock, so that other programs logging at the same
// time lose nothing. Answers whether it was written.
bool appendToLogText(const QString& file, const ErrorRow& row);

// The text form of a date-time in the text log: "12/22/2026 03:04:05 PM".
QString dateTimeText(const QDateTime& when);

}  // namespace errors
