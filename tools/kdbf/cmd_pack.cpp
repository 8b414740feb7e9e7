// kdbf pack T [--index FILE ...]: remove deleted records and compact the memo file (needs
// exclusive use). The table is opened through a data session with its structural index and
// each FILE, so every one of them is rebuilt with it and committed together.

#include "command.h"
#include "rewrite.h"

namespace {

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1) return kdbf::usage(*kdbf::Registry::instance().find("pack"));
    return kdbf::rewriteTable(args, kdbf::Rewrite::Pack);
}

const kdbf::Registrar reg({"pack",
                           "remove deleted records, compact the memo file, rebuild the indexes",
                           "pack T [--index FILE ...] [--quiet]",
                           {"--index"},
                           run,
                           {"--quiet"}});

}  // namespace
