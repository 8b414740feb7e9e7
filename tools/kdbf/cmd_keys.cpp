// kdbf keys T TAG: the entries of one tag in its order, record number and key.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "engine/index/area_indexes.h"
#include "engine/session/session.h"
#include "listing.h"
#include "output.h"

namespace {

int run(const kdbf::Args& args) {
    if (args.positional().size() != 2) return kdbf::usage(*kdbf::Registry::instance().find("keys"));
    std::vector<std::string> extra;
    if (auto i = args.option("--index")) extra.push_back(*i);
    engine::Session session;
    auto area = kdbf::openForInspection(session, args.positional()[0], extra, false);
    if (!area) return kdbf::fail(area.error());
    engine::index::AreaIndexes& ix = engine::index::AreaIndexes::of(**area);
    int n = ix.findTag(args.positional()[1]);
    if (n < 0)
        return kdbf::fail(engine::makeError(engine::err::kTagNotFound, args.positional()[1]));
    engine::index::OpenTag& tag = ix.tag(n);
    if (engine::Status compiled = ix.compileKey(tag); !compiled.ok()) return kdbf::fail(compiled);
    engine::index::TagTree& tree = tag.tree();
    bool desc = tag.descending();
    bool json = args.flag("--json");
    int codepage = (*area)->table().textCodepage();
    engine::index::Cursor c;
    engine::Status s = desc ? tree.last(c) : tree.first(c);
    if (json) std::printf("[");
    bool firstOut = true;
    while (s.ok() && c.valid()) {
        std::string key = kdbf::keyText(c.key(), tag.key->type(), tag.key->nullable());
        if (json) {
            std::printf("%s{\"recno\":%u,\"key\":%s}", firstOut ? "" : ",", c.recno(),
                        kdbf::jsonQuote(kdbf::toUtf8(key, codepage)).c_str());
        } else {
            std::printf("%8u  %s\n", c.recno(), kdbf::toUtf8(key, codepage).c_str());
        }
        firstOut = false;
        s = desc ? tree.prev(c) : tree.next(c);
    }
    if (json) std::printf("]\n");
    if (!s.ok()) return kdbf::fail(s);
    return 0;
}

const kdbf::Registrar reg({"keys",
                           "walk a tag in order: record number and key",
                           "keys T TAG [--index FILE] [--json]",
                           {"--index"},
                           run});

}  // namespace
