// What the inspector's commands that change records share: opening the table for changes,
// assigning "FIELD=VALUE" lists and choosing records by number or condition.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine {
class Session;
class Table;
class WorkArea;
}  // namespace engine

namespace kdbf {

// Table T (the first word) with its structural index and every --index FILE, shared unless
// --exclusive.
engine::Result<engine::WorkArea*> openTarget(engine::Session& session, const Args& args);

// The FIELD=VALUE list TEXT read against TABLE's fields, before anything is written: the field
// positions with their values.
using Assignments = std::vector<std::pair<int, engine::Value>>;
engine::Result<Assignments> readAssignments(const engine::Table& table, const std::string& text);

// Sets the values on the current record of TABLE, as one change.
engine::Status assign(engine::Table& table, const Assignments& values);

// The records --recno N or --for EXPR names, in record order. Error 5 for a record number the
// table does not have; the engine's error for a condition that does not compile or evaluate.
engine::Result<std::vector<std::uint32_t>> chooseRecords(engine::Session& session,
                                                         engine::WorkArea& area, const Args& args);

// STATUS with "record N: " before its message.
engine::Status atRecord(std::uint32_t recno, const engine::Status& status);

// True when exactly one of --recno and --for is given.
bool oneScope(const Args& args);

// A step run on the table of a change: CHANGE on each chosen record, PREPARE once before.
using TableStep = std::function<engine::Status(engine::Table&)>;

// The body of a command that changes chosen records: opens T for changes, runs PREPARE (when
// given) before anything is written, applies CHANGE to each record --recno or --for names,
// closes the table and prints "N records DONE". All or none: at the first record that fails
// every record changed so far is taken back, and the error names the record and says that no
// record was changed. Returns the command's exit status.
int changeChosen(const Args& args, const char* done, const TableStep& change,
                 const TableStep& prepare = {});

}  // namespace kdbf
