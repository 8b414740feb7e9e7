// kdbf pack T: remove deleted records and compact the memo file (needs exclusive use).
#include <cstdio>

#include "command.h"
#include "engine/table/table.h"

namespace {

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1) return kdbf::usage(*kdbf::Registry::instance().find("pack"));
    auto table = engine::Table::open(args.positional()[0], engine::OpenMode{true, false});
    if (!table) return kdbf::fail(table.error());
    engine::Table& t = **table;
    std::uint32_t before = t.recordCount();
    engine::Status st = t.pack();
    if (!st.ok()) return kdbf::fail(st);
    st = t.close();
    if (!st.ok()) return kdbf::fail(st);
    std::printf("%u records kept, %u removed\n", t.recordCount(), before - t.recordCount());
    return 0;
}

const kdbf::Registrar reg({"pack", "remove deleted records and compact the memo file",
                           "pack T", {}, run});

}  // namespace
