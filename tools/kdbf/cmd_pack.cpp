// kdbf pack T: remove deleted records and compact the memo file (needs exclusive use). The
// table is opened through a data session, so its structural index is rebuilt with it.
#include <cstdio>

#include "command.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "progress.h"

namespace {

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1) return kdbf::usage(*kdbf::Registry::instance().find("pack"));
    engine::index::installIndexSupport();
    engine::Session session(engine::Session::Kind::Default);
    session.settings().talk = false;
    engine::UseOptions options;
    options.exclusive = 1;
    auto area = session.use(args.positional()[0], options);
    if (!area) return kdbf::fail(area.error());
    engine::Table& t = (*area)->table();
    std::uint32_t before = t.recordCount();
    kdbf::Progress progress("pack", before, args.flag("--quiet"));
    session.settings().talk = progress.shown();
    session.setTalkSink([&](std::string_view line) { progress.talk(line); });
    engine::Status st = (*area)->pack();
    progress.end();
    if (!st.ok()) return kdbf::fail(st);
    std::uint32_t after = t.recordCount();
    st = session.closeAll();
    if (!st.ok()) return kdbf::fail(st);
    std::printf("%u records kept, %u removed\n", after, before - after);
    return 0;
}

const kdbf::Registrar reg({"pack",
                           "remove deleted records and compact the memo file",
                           "pack T [--quiet]",
                           {},
                           run,
                           {"--quiet"}});

}  // namespace
