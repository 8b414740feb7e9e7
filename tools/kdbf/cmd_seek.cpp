// kdbf seek T TAG VALUE: where SEEK lands in a tag.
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

namespace {

int run(const kdbf::Args& args) {
    if (args.positional().size() != 3) return kdbf::usage(*kdbf::Registry::instance().find("seek"));
    std::vector<std::string> extra;
    if (auto i = args.option("--index")) extra.push_back(*i);
    engine::Session session;
    auto area = kdbf::openForInspection(session, args.positional()[0], extra, false);
    if (!area) return kdbf::fail(area.error());
    engine::WorkArea& a = **area;
    session.settings().exact = args.flag("--exact");
    session.settings().nearSeek = args.flag("--near");
    session.settings().deleted = args.flag("--deleted");
    engine::index::AreaIndexes& ix = engine::index::AreaIndexes::of(a);
    int n = ix.findTag(args.positional()[1]);
    if (n < 0)
        return kdbf::fail(engine::makeError(engine::err::kTagNotFound, args.positional()[1]));
    if (engine::Status compiled = ix.compileKey(ix.tag(n)); !compiled.ok()) {
        return kdbf::fail(compiled);
    }
    auto value = kdbf::parseKeyValue(args.positional()[2], ix.tag(n).key->type());
    if (!value) return kdbf::fail(value.error());
    if (value->type == engine::ValueType::Character) {
        auto stored = engine::text::fromUtf8(value->text, a.table().textCodepage(), "key");
        if (!stored) return kdbf::fail(stored.error());
        value->text = std::move(*stored);
    }
    engine::Status s = engine::index::setOrder(a, args.positional()[1]);
    if (s.ok()) s = engine::index::seek(a, *value);
    if (!s.ok()) return kdbf::fail(s);
    if (args.flag("--json")) {
        std::printf("{\"found\":%s,\"eof\":%s,\"recno\":%u}\n", a.found() ? "true" : "false",
                    a.eof() ? "true" : "false", a.recno());
    } else {
        std::printf("%s  recno %u%s\n", a.found() ? "found" : "not found", a.recno(),
                    a.eof() ? "  (end of file)" : "");
    }
    return a.found() ? 0 : 1;
}

kdbf::Command command() {
    kdbf::Command c{"seek",
                    "seek a value in a tag",
                    "seek T TAG VALUE [--exact] [--near] [--deleted] [--index FILE] [--json]",
                    {"--index"},
                    run};
    c.flags = {"--json", "--exact", "--near", "--deleted"};
    return c;
}
const kdbf::Registrar reg(command());

}  // namespace
