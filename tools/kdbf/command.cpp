/*
 * Splits a command line into positional words, flags and valued options, and keeps the lists of
 * commands and extra checks. Registrar objects fill both lists during static initialization,
 * before main looks a command up by name. The chosen command's list of value options then decides
 * how Args reads the remaining words. The fail and usage helpers print to stderr and return the
 * exit status a command passes on.
 */
#include "command.h"

#include <algorithm>
#include <cstdio>

namespace kdbf {

Args::Args(std::vector<std::string> tokens, std::vector<std::string> valueOptions) {
    auto takesValue = [&](const std::string& name) {
        return std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end();
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        // A bare "--" and words with one dash stay positional, so a negative number such as -5 can
        // be given as a value.
        if (t.size() > 2 && t.rfind("--", 0) == 0) {
            std::size_t eq = t.find('=');
            if (eq != std::string::npos) {
                m_options.emplace_back(t.substr(0, eq), t.substr(eq + 1));
            } else if (takesValue(t) && i + 1 < tokens.size()) {
                // The next word is taken as it stands, even if it starts with dashes: "--index
                // --json" gives --index the value "--json".
                m_options.emplace_back(t, tokens[++i]);
            } else if (takesValue(t)) {
                m_unknown.push_back(t);
            } else {
                m_flags.push_back(t);
            }
        } else {
            m_positional.push_back(t);
        }
    }
}

bool Args::flag(std::string_view name) const {
    return std::find(m_flags.begin(), m_flags.end(), name) != m_flags.end();
}

std::optional<std::string> Args::option(std::string_view name) const {
    for (const auto& [k, v] : m_options)
        if (k == name) return v;
    return std::nullopt;
}

std::vector<std::string> Args::options(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : m_options)
        if (k == name) out.push_back(v);
    return out;
}

Registry& Registry::instance() {
    // A function-local static is built on first use, so registrars in other source files can add
    // commands whatever the initialization order.
    static Registry registry;
    return registry;
}

void Registry::add(Command command) {
    m_commands.push_back(std::move(command));
    // Sorting moves the stored commands, so a pointer from find holds only until the next add.
    std::sort(m_commands.begin(), m_commands.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
}

const Command* Registry::find(std::string_view name) const {
    for (const Command& c : m_commands)
        if (c.name == name) return &c;
    return nullptr;
}

namespace {
std::vector<CheckFunction>& checks() {
    static std::vector<CheckFunction> fns;
    return fns;
}
}  // namespace

CheckRegistrar::CheckRegistrar(CheckFunction fn) { checks().push_back(std::move(fn)); }
const std::vector<CheckFunction>& checkFunctions() { return checks(); }

int fail(const engine::Error& error) {
    std::fprintf(stderr, "kdbf: %s\n", error.message.c_str());
    return 1;
}

int fail(const engine::Status& status) { return fail(status.error()); }

int usage(const Command& command) {
    std::fprintf(stderr, "usage: kdbf %s\n", command.usage.c_str());
    return 2;
}

}  // namespace kdbf
