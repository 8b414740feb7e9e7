// kdbf delete T (--recno N | --for EXPR) [--index FILE] [--exclusive]: marks the chosen records
// deleted. Shared by default (each record is locked while it changes); every open index is kept up
// to date.
#include <cstdio>

#include "change.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace {

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("delete");
    if (args.positional().size() != 1 || !kdbf::oneScope(args)) return kdbf::usage(self);
    engine::Session session(engine::Session::Kind::Default);
    auto area = kdbf::openTarget(session, args);
    if (!area.ok()) return kdbf::fail(area.status());
    engine::Table& t = (*area)->table();
    auto records = kdbf::chooseRecords(session, **area, args);
    engine::Status st = records.ok() ? engine::Status() : records.status();
    std::size_t count = 0;
    if (st.ok()) {
        for (std::uint32_t n : *records) {
            st = (*area)->go(n);
            if (st.ok()) st = t.deleteRecord();
            if (st.ok()) st = t.flush();
            if (!st.ok()) {
                st = kdbf::atRecord(n, st);
                break;
            }
            ++count;
        }
    }
    engine::Status closed = session.closeAll();
    if (!st.ok()) return kdbf::fail(st);
    if (!closed.ok()) return kdbf::fail(closed);
    std::printf("%zu record%s deleted\n", count, count == 1 ? "" : "s");
    return 0;
}

const kdbf::Registrar reg({"delete",
                           "mark records deleted, chosen by number or condition",
                           "delete T (--recno N | --for EXPR) [--index FILE] [--exclusive]",
                           {"--recno", "--for", "--index"},
                           run,
                           {"--exclusive"}});

}  // namespace
