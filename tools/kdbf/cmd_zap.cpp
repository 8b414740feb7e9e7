// kdbf zap T [--index FILE ...]: remove every record (needs exclusive use); the memo file is
// emptied and the structural index and each FILE are rebuilt empty, all committed together.
#include "command.h"
#include "rewrite.h"

namespace {

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1) return kdbf::usage(*kdbf::Registry::instance().find("zap"));
    return kdbf::rewriteTable(args, kdbf::Rewrite::Zap);
}

const kdbf::Registrar reg({"zap",
                           "remove every record, keeping the fields and the index tags",
                           "zap T [--index FILE ...] [--quiet]",
                           {"--index"},
                           run,
                           {"--quiet"}});

}  // namespace
