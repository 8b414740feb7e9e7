#include "rewrite.h"

#include <cstdio>

#include "engine/session/session.h"
#include "engine/table/table.h"
#include "listing.h"
#include "progress.h"

namespace kdbf {

int rewriteTable(const Args& args, Rewrite how) {
    engine::Session session(engine::Session::Kind::Default);
    auto area = openForChange(session, args.positional()[0], args.options("--index"), true);
    if (!area.ok()) return fail(area.status());
    engine::Table& t = (*area)->table();
    const std::uint32_t before = t.recordCount();
    const char* name = how == Rewrite::Pack ? "pack" : "zap";
    Progress progress(name, before, args.flag("--quiet"));
    session.settings().talk = progress.shown();
    session.setTalkSink([&](std::string_view line) { progress.talk(line); });
    engine::Status st = how == Rewrite::Pack ? (*area)->pack() : (*area)->zap();
    progress.end();
    if (!st.ok()) {
        (void)session.closeAll();
        return fail(st);
    }
    const std::uint32_t after = t.recordCount();
    st = session.closeAll();
    if (!st.ok()) return fail(st);
    std::printf("%u records kept, %u removed\n", after, before - after);
    return 0;
}

}  // namespace kdbf
