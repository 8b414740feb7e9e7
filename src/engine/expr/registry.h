// The program's own functions, callable from expressions by their full name (never abbreviated).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/value.h"

namespace engine::expr {

// ARGS are the evaluated arguments, which the function may modify or take over; the result goes
// to OUT, whose earlier content is undefined (set every member that matters). A function must
// have no side effects on files, the environment or the process.
using ProgramFunction = Status (*)(std::span<Value> args, Value& out);

struct ProgramFunctionEntry {
    std::string name;  // upper case
    ProgramFunction fn = nullptr;
    int minArgs = 0;  // fewer arguments: error 1229
    int maxArgs = 0;  // more arguments: error 1230
};

// Not thread-safe for registration; register at start-up, before compiling.
class FunctionRegistry {
public:
    // Adds or replaces NAME (case-insensitive).
    void add(std::string_view name, ProgramFunction fn, int minArgs, int maxArgs);
    // nullptr when NAME is not registered.
    const ProgramFunctionEntry* find(std::string_view name) const;

    // The process-wide registry that compile() uses when none is given.
    static FunctionRegistry& global();

private:
    std::vector<ProgramFunctionEntry> m_entries;
};

}  // namespace engine::expr
