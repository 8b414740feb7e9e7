// kdbf recall T (--recno N | --for EXPR) [--index FILE] [--exclusive]: removes the deletion mark of
// the chosen records. Shared by default (each record is locked while it changes); every open index
// is kept up to date.
#include "change.h"
#include "engine/table/table.h"

namespace {

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("recall");
    if (args.positional().size() != 1 || !kdbf::oneScope(args)) return kdbf::usage(self);
    return kdbf::changeChosen(args, "recalled", [](engine::Table& t) { return t.recall(); });
}

const kdbf::Registrar reg({"recall",
                           "remove the deletion mark of records chosen by number or condition",
                           "recall T (--recno N | --for EXPR) [--index FILE] [--exclusive]",
                           {"--recno", "--for", "--index"},
                           run,
                           {"--exclusive"}});

}  // namespace
