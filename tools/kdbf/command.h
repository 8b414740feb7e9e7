// The command registry of kdbf. A command lives in its own cmd_<name>.cpp and registers itself:
//
//   namespace {
//   int run(const kdbf::Args& args) { ... return 0; }
//   const kdbf::Registrar reg({"tags", "list the tags of a table's indexes", "tags T [--json]",
//                              {"--tag"}, run});
//   }
//
// Exit status: 0 success, 1 problems found (check) or the operation failed, 2 usage error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "engine/dbf/check.h"

namespace kdbf {

class Args {
public:
    Args(std::vector<std::string> tokens, std::vector<std::string> valueOptions);
    // Positional words (the command name excluded).
    const std::vector<std::string>& positional() const { return m_positional; }
    bool flag(std::string_view name) const;                          // "--json"
    std::optional<std::string> option(std::string_view name) const;  // "--fields X", "--fields=X"
    std::vector<std::string> options(std::string_view name) const;   // every value, in order
    // Unknown "--" words, for a usage message.
    const std::vector<std::string>& unknown() const { return m_unknown; }

private:
    std::vector<std::string> m_positional;
    std::vector<std::string> m_flags;
    std::vector<std::pair<std::string, std::string>> m_options;
    std::vector<std::string> m_unknown;
};

struct Command {
    std::string name;
    std::string summary;
    std::string usage;
    std::vector<std::string> valueOptions;  // options that take a value ("--fields")
    std::function<int(const Args&)> run;
    std::vector<std::string> flags = {"--json"};  // options without a value
};

class Registry {
public:
    static Registry& instance();
    void add(Command command);
    const Command* find(std::string_view name) const;
    const std::vector<Command>& commands() const { return m_commands; }

private:
    std::vector<Command> m_commands;
};

struct Registrar {
    explicit Registrar(Command command) { Registry::instance().add(std::move(command)); }
};

// Extra checks `kdbf check` runs after the table's own (the index half checks its indexes
// here, with the --index files given). Each appends to report.problems / report.notes.
using CheckFunction =
    std::function<void(const std::string& tablePath, const std::vector<std::string>& indexes,
                       engine::dbf::CheckReport& report)>;
struct CheckRegistrar {
    explicit CheckRegistrar(CheckFunction fn);
};
const std::vector<CheckFunction>& checkFunctions();

// Prints "kdbf: <message>" to stderr and answers 1.
int fail(const engine::Error& error);
int fail(const engine::Status& status);
int usage(const Command& command);

}  // namespace kdbf
