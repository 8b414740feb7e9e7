// kdbf replace T (--recno N | --for EXPR) --set "NAME=Smith, AMOUNT=12.5" [--index FILE]
//   [--exclusive]: sets the values on the chosen records. Shared by default (each record is
// locked while it changes); every open index is kept up to date.
#include <cstdio>

#include "change.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace {

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("replace");
    std::vector<std::string> sets = args.options("--set");
    if (args.positional().size() != 1 || sets.empty() || !kdbf::oneScope(args))
        return kdbf::usage(self);
    engine::Session session(engine::Session::Kind::Default);
    auto area = kdbf::openTarget(session, args);
    if (!area.ok()) return kdbf::fail(area.status());
    engine::Table& t = (*area)->table();
    kdbf::Assignments values;
    for (const std::string& text : sets) {
        auto read = kdbf::readAssignments(t, text);
        if (!read.ok()) return kdbf::fail(read.status());
        values.insert(values.end(), read->begin(), read->end());
    }
    auto records = kdbf::chooseRecords(session, **area, args);
    engine::Status st = records.ok() ? engine::Status() : records.status();
    std::size_t count = 0;
    if (st.ok()) {
        for (std::uint32_t n : *records) {
            st = (*area)->go(n);
            if (st.ok()) st = kdbf::assign(t, values);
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
    std::printf("%zu record%s replaced\n", count, count == 1 ? "" : "s");
    return 0;
}

const kdbf::Registrar reg({"replace",
                           "set values on the records chosen by number or condition",
                           "replace T (--recno N | --for EXPR) --set \"NAME=Smith, ...\" ... "
                           "[--index FILE] [--exclusive]",
                           {"--set", "--recno", "--for", "--index"},
                           run,
                           {"--exclusive"}});

}  // namespace
