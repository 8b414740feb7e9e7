// kdbf replace T (--recno N | --for EXPR) --set "NAME=Smith, AMOUNT=12.5" [--index FILE]
//   [--exclusive]: sets the values on the chosen records. Shared by default (each record is
// locked while it changes); every open index is kept up to date.
#include "change.h"
#include "engine/table/table.h"

namespace {

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("replace");
    std::vector<std::string> sets = args.options("--set");
    if (args.positional().size() != 1 || sets.empty() || !kdbf::oneScope(args))
        return kdbf::usage(self);
    kdbf::Assignments values;
    auto read = [&](engine::Table& t) {
        for (const std::string& text : sets) {
            auto more = kdbf::readAssignments(t, text);
            if (!more.ok()) return more.status();
            values.insert(values.end(), more->begin(), more->end());
        }
        return engine::Status();
    };
    return kdbf::changeChosen(
        args, "replaced", [&](engine::Table& t) { return kdbf::assign(t, values); }, read);
}

const kdbf::Registrar reg({"replace",
                           "set values on the records chosen by number or condition",
                           "replace T (--recno N | --for EXPR) --set \"NAME=Smith, ...\" ... "
                           "[--index FILE] [--exclusive]",
                           {"--set", "--recno", "--for", "--index"},
                           run,
                           {"--exclusive"}});

}  // namespace
