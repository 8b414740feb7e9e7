// kdbf delete T (--recno N | --for EXPR) [--index FILE] [--exclusive]: marks the chosen records
// deleted. Shared by default (each record is locked while it changes); every open index is kept up
// to date.
#include "change.h"
#include "engine/table/table.h"

namespace {

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("delete");
    if (args.positional().size() != 1 || !kdbf::oneScope(args)) return kdbf::usage(self);
    return kdbf::changeChosen(args, "deleted", [](engine::Table& t) { return t.deleteRecord(); });
}

const kdbf::Registrar reg({"delete",
                           "mark records deleted, chosen by number or condition",
                           "delete T (--recno N | --for EXPR) [--index FILE] [--exclusive]",
                           {"--recno", "--for", "--index"},
                           run,
                           {"--exclusive"}});

}  // namespace
