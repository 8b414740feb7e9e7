// kdbf index T: builds a tag or a single index file.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "engine/base/codepage.h"
#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "listing.h"
#include "output.h"
#include "progress.h"

namespace {

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("index");
    auto on = args.option("--on");
    auto tag = args.option("--tag");
    auto to = args.option("--to");
    if (args.positional().size() != 1 || !on || (!tag && !to) || (to && args.option("--of"))) {
        return kdbf::usage(self);
    }
    engine::Session session;
    auto area = kdbf::openForInspection(session, args.positional()[0], {}, true);
    if (!area) return kdbf::fail(area.error());
    session.settings().safety = false;
    kdbf::Progress progress("index", (*area)->table().recordCount(), args.flag("--quiet"));
    session.settings().talk = progress.shown();
    session.setTalkSink([&](std::string_view line) { progress.talk(line); });
    engine::index::IndexOnOptions o;
    // Literals in the expressions are text in the table's code page.
    const int cp = (*area)->table().textCodepage();
    auto key = engine::text::fromUtf8(*on, cp, "--on");
    if (!key) return kdbf::fail(key.error());
    o.key = *key;
    if (tag) o.tag = *tag;
    if (to) o.toFile = *to;
    if (auto f = args.option("--for")) {
        auto cond = engine::text::fromUtf8(*f, cp, "--for");
        if (!cond) return kdbf::fail(cond.error());
        o.forExpr = *cond;
    }
    if (auto f = args.option("--of")) o.ofFile = *f;
    o.descending = args.flag("--descending");
    o.unique = args.flag("--unique");
    engine::Status s = engine::index::indexOn(**area, o);
    session.settings().talk = false;
    progress.end();
    if (!s.ok()) return kdbf::fail(s);
    std::string name = engine::index::orderName(**area);
    std::uint32_t records = (*area)->table().recordCount();
    std::string file;
    for (const auto& t : engine::index::tagList(**area)) {
        if (t.name == name) file = t.file;
    }
    if (args.flag("--json")) {
        std::printf("{\"tag\":%s,\"file\":%s,\"records\":%u}\n", kdbf::jsonQuote(name).c_str(),
                    kdbf::jsonQuote(file).c_str(), records);
    } else {
        std::printf("%u records indexed: tag %s in %s\n", records, name.c_str(), file.c_str());
    }
    return 0;
}

kdbf::Command command() {
    kdbf::Command c{"index",
                    "build an index tag or a single index file",
                    "index T --tag NAME --on EXPR [--for EXPR] [--descending] [--unique] "
                    "[--of FILE | --to FILE.idx] [--json] [--quiet]",
                    {"--tag", "--on", "--for", "--of", "--to"},
                    run};
    c.flags = {"--json", "--descending", "--unique", "--quiet"};
    return c;
}
const kdbf::Registrar reg(command());

}  // namespace
