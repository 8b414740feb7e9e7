// kdbf append T (--set "NAME=Smith, AMOUNT=12.5" ... | --from file.csv) [--index FILE]
//   [--exclusive]: appends one record per --set, or one per CSV row (a first row naming the
// fields maps the columns by name, otherwise they go in field order). Shared by default; every
// open index is kept up to date.
#include <cstdio>

#include "cells.h"
#include "change.h"
#include "csv_reader.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace {

// Appends the CSV rows of PATH, read one at a time; COUNT counts the records appended.
engine::Status appendCsv(engine::Table& t, const std::string& path, std::size_t& count) {
    auto csv = kdbf::CsvReader::open(path);
    if (!csv.ok()) return csv.status();
    std::vector<int> columns;
    kdbf::CsvRow row;
    bool first = true;
    kdbf::Assignments values;
    while (true) {
        auto more = (*csv)->next(row);
        if (!more.ok()) return more.status();
        if (!*more) break;
        if (first) {
            first = false;
            if (row.size > 0 && t.fieldIndex(kdbf::trim(row.cells[0])) >= 0) {
                for (std::size_t c = 0; c < row.size; ++c) {
                    const std::string name = kdbf::trim(row.cells[c]);
                    int i = t.fieldIndex(name);
                    if (i < 0) return engine::Status::fail(engine::err::kFieldNotFound, name);
                    columns.push_back(i);
                }
                continue;
            }
            for (std::size_t c = 0; c < t.fields().size(); ++c)
                columns.push_back(static_cast<int>(c));
        }
        // The row is read whole before its record is appended.
        values.clear();
        for (std::size_t c = 0; c < row.size && c < columns.size(); ++c) {
            const engine::Field& f = t.fields()[static_cast<std::size_t>(columns[c])];
            const std::string& cell = row.cells[c];
            if (kdbf::trim(cell).empty() && f.type != 'C' && f.type != 'V' && f.type != 'M')
                continue;
            auto v = kdbf::csvCellValue(f, cell, row.quoted[c], t.fieldCodepage(columns[c]));
            if (!v.ok()) {
                engine::Error e = v.error();
                e.message = path + " line " + std::to_string(row.line) + ": " + e.message;
                return engine::Status(std::move(e));
            }
            values.emplace_back(columns[c], std::move(*v));
        }
        KES_RETURN_IF_ERROR(kdbf::atRecord(t.recordCount() + 1, t.appendValues(values)));
        ++count;
    }
    return {};
}

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("append");
    std::vector<std::string> sets = args.options("--set");
    auto from = args.option("--from");
    if (args.positional().size() != 1 || sets.empty() == !from) return kdbf::usage(self);
    engine::Session session(engine::Session::Kind::Default);
    auto area = kdbf::openTarget(session, args);
    if (!area.ok()) return kdbf::fail(area.status());
    engine::Table& t = (*area)->table();
    std::size_t count = 0;
    engine::Status st;
    if (from) {
        st = appendCsv(t, *from, count);
    } else {
        // Every record's values are read before the first is appended.
        std::vector<kdbf::Assignments> records;
        for (const std::string& text : sets) {
            auto read = kdbf::readAssignments(t, text);
            if (!read.ok()) {
                st = read.status();
                break;
            }
            records.push_back(std::move(*read));
        }
        // Each record is appended with its values as one change: after a failure it is not
        // in the table at all.
        for (std::size_t i = 0; st.ok() && i < records.size(); ++i) {
            st = t.appendValues(records[i]);
            if (!st.ok()) {
                st = kdbf::atRecord(t.recordCount() + 1, st);
                break;
            }
            ++count;
        }
    }
    engine::Status closed = session.closeAll();
    if (!st.ok()) return kdbf::fail(st);
    if (!closed.ok()) return kdbf::fail(closed);
    std::printf("%zu record%s appended\n", count, count == 1 ? "" : "s");
    return 0;
}

const kdbf::Registrar reg({"append",
                           "append records with the given values or the rows of a CSV file",
                           "append T (--set \"NAME=Smith, AMOUNT=12.5\" ... | --from file.csv) "
                           "[--index FILE] [--exclusive]",
                           {"--set", "--from", "--index"},
                           run,
                           {"--exclusive"}});

}  // namespace
