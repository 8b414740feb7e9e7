// kdbf append T (--set "NAME=Smith, AMOUNT=12.5" ... | --from file.csv) [--index FILE]
//   [--exclusive]: appends one record per --set, or one per CSV row (a first row naming the
// fields maps the columns by name, otherwise they go in field order). Shared by default; every
// open index is kept up to date.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cells.h"
#include "change.h"
#include "engine/session/session.h"
#include "engine/table/table.h"

namespace {

// Appends the CSV rows of PATH; COUNT counts the records appended.
engine::Status appendCsv(engine::Table& t, const std::string& path, std::size_t& count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return engine::Status::fail(engine::err::kFileNotFound, path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::vector<std::string>> rows = kdbf::parseCsv(ss.str());
    std::vector<int> columns;
    std::size_t first = 0;
    if (!rows.empty() && !rows[0].empty() && t.fieldIndex(kdbf::trim(rows[0][0])) >= 0) {
        for (const std::string& name : rows[0]) {
            int i = t.fieldIndex(kdbf::trim(name));
            if (i < 0) return engine::Status::fail(engine::err::kFieldNotFound, kdbf::trim(name));
            columns.push_back(i);
        }
        first = 1;
    } else {
        for (std::size_t c = 0; c < t.fields().size(); ++c) columns.push_back(static_cast<int>(c));
    }
    for (std::size_t r = first; r < rows.size(); ++r) {
        // The row is read whole before its record is appended.
        kdbf::Assignments values;
        for (std::size_t c = 0; c < rows[r].size() && c < columns.size(); ++c) {
            const engine::Field& f = t.fields()[static_cast<std::size_t>(columns[c])];
            if (kdbf::trim(rows[r][c]).empty() && f.type != 'C' && f.type != 'V' && f.type != 'M')
                continue;
            auto v = kdbf::cellValue(f, rows[r][c]);
            if (!v.ok()) {
                engine::Error e = v.error();
                e.message = path + " row " + std::to_string(r + 1) + ": " + e.message;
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
