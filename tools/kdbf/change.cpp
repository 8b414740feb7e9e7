#include "change.h"

#include <cstdio>
#include <cstdlib>

#include "cells.h"
#include "engine/base/codepage.h"
#include "engine/bind/compiled_expr.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "listing.h"

namespace kdbf {

engine::Result<engine::WorkArea*> openTarget(engine::Session& session, const Args& args) {
    return openForChange(session, args.positional()[0], args.options("--index"),
                         args.flag("--exclusive"));
}

engine::Result<Assignments> readAssignments(const engine::Table& table, const std::string& text) {
    auto pairs = parseAssignments(text);
    if (!pairs.ok()) return pairs.status();
    Assignments out;
    for (const auto& [name, raw] : *pairs) {
        int i = table.fieldIndex(name);
        if (i < 0) return engine::Status::fail(engine::err::kFieldNotFound, name);
        const engine::Field& f = table.fields()[static_cast<std::size_t>(i)];
        auto value = cellValue(f, assignedText(f, raw), table.fieldCodepage(i));
        if (!value.ok()) return value.status();
        out.emplace_back(i, std::move(*value));
    }
    return out;
}

engine::Status assign(engine::Table& table, const Assignments& values) {
    return table.setValues(values);
}

engine::Status atRecord(std::uint32_t recno, const engine::Status& status) {
    if (status.ok()) return status;
    engine::Error e = status.error();
    e.message = "record " + std::to_string(recno) + ": " + e.message;
    return engine::Status(std::move(e));
}

bool oneScope(const Args& args) {
    return args.option("--recno").has_value() != args.option("--for").has_value();
}

engine::Result<std::vector<std::uint32_t>> chooseRecords(engine::Session& session,
                                                         engine::WorkArea& area, const Args& args) {
    std::vector<std::uint32_t> out;
    const std::uint32_t count = area.table().recordCount();
    if (auto r = args.option("--recno")) {
        char* end = nullptr;
        unsigned long n = std::strtoul(r->c_str(), &end, 10);
        if (r->empty() || *end != 0 || n < 1 || n > count)
            return engine::Status(
                engine::makeErrorDetail(engine::err::kRecordOutOfRange, *r,
                                        "record " + *r + " of " + std::to_string(count)));
        out.push_back(static_cast<std::uint32_t>(n));
        return out;
    }
    // The condition's literals are text in the table's code page.
    auto text = engine::text::fromUtf8(*args.option("--for"), area.table().textCodepage(), "--for");
    if (!text.ok()) return text.status();
    auto cond = engine::bind::compilePredicate(session, area.number(), *text);
    if (!cond.ok()) return cond.status();
    for (std::uint32_t n = 1; n <= count; ++n) {
        KES_RETURN_IF_ERROR(area.go(n));
        auto yes = (*cond)(area);
        if (!yes.ok()) return yes.status();
        if (*yes) out.push_back(n);
    }
    return out;
}

int changeChosen(const Args& args, const char* done, const TableStep& change,
                 const TableStep& prepare) {
    engine::Session session(engine::Session::Kind::Default);
    auto area = openTarget(session, args);
    if (!area.ok()) return fail(area.status());
    engine::Table& t = (*area)->table();
    if (prepare) {
        engine::Status ready = prepare(t);
        if (!ready.ok()) return fail(ready);
    }
    auto records = chooseRecords(session, **area, args);
    engine::Status st = records.ok() ? engine::Status() : records.status();
    std::size_t count = 0;
    if (st.ok()) {
        // Every chosen record changes, or none: the records go through one transaction of the
        // engine, taken back whole when one of them fails (each stays locked until it ends).
        t.beginJournal();
        for (std::uint32_t n : *records) {
            st = (*area)->go(n);
            if (st.ok()) st = change(t);
            if (!st.ok()) {
                st = atRecord(n, st);
                break;
            }
            ++count;
        }
        if (st.ok()) {
            st = t.endJournal();
            if (st.ok()) st = t.flush();
            if (!st.ok()) count = 0;
        } else {
            engine::Status back = t.rollbackJournal();
            engine::Error e = st.error();
            e.message += back.ok() ? "; no record was " + std::string(done)
                                   : "; taking the changes back failed: " + back.error().message;
            st = engine::Status(std::move(e));
        }
    }
    engine::Status closed = session.closeAll();
    if (!st.ok()) return fail(st);
    if (!closed.ok()) return fail(closed);
    std::printf("%zu record%s %s\n", count, count == 1 ? "" : "s", done);
    return 0;
}

}  // namespace kdbf
