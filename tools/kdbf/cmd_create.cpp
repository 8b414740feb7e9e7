// kdbf create T --fields "NAME C(10), AMOUNT N(12,2) NULL, ..." [--from file.csv]
//   [--variant newer|older|dbase] [--codepage 1252] [--blocksize 64]
// CSV (csv_reader.h), read row by row: a first row naming the first field is skipped. Empty
// cells stay blank; an unquoted NULL stores null (nullable fields).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cells.h"
#include "command.h"
#include "csv_reader.h"
#include "engine/base/date.h"
#include "engine/io/path_text.h"
#include "engine/table/table.h"
#include "progress.h"

namespace {

using kdbf::trim;

int run(const kdbf::Args& args) {
    const kdbf::Command& self = *kdbf::Registry::instance().find("create");
    auto fieldsText = args.option("--fields");
    if (args.positional().size() != 1 || !fieldsText) return kdbf::usage(self);
    auto specs = engine::parseFieldList(*fieldsText);
    if (!specs) return kdbf::fail(specs.error());
    engine::CreateOptions options;
    if (auto v = args.option("--variant")) {
        if (*v == "newer")
            options.variant = engine::TableVariant::Newer;
        else if (*v == "older")
            options.variant = engine::TableVariant::Older;
        else if (*v == "dbase")
            options.variant = engine::TableVariant::DBase;
        else
            return kdbf::usage(self);
    }
    if (auto cp = args.option("--codepage")) {
        options.codepageMark = engine::markOfCodepage(std::atoi(cp->c_str()));
        if (options.codepageMark == 0 && *cp != "0") {
            std::fprintf(stderr, "kdbf: code page %s has no table mark\n", cp->c_str());
            return 2;
        }
    }
    if (auto bs = args.option("--blocksize")) {
        int n = std::atoi(bs->c_str());
        if (n < 1 || n > 65535) return kdbf::usage(self);
        options.memoBlockSize = static_cast<std::uint16_t>(n);
    }
    std::unique_ptr<kdbf::CsvReader> csv;
    if (auto from = args.option("--from")) {
        auto opened = kdbf::CsvReader::open(*from);
        if (!opened.ok()) return kdbf::fail(opened.status());
        csv = std::move(*opened);
    }
    auto table = engine::Table::create(args.positional()[0], *specs, options);
    if (!table) return kdbf::fail(table.error());
    engine::Table& t = **table;
    if (csv) {
        // Row by row: the file is never held whole. A first row naming the first field is
        // the header.
        kdbf::Progress progress("create", csv->size(), args.flag("--quiet"));
        kdbf::CsvRow row;
        bool first = true;
        while (true) {
            auto more = csv->next(row);
            if (!more.ok()) return kdbf::fail(more.status());
            if (!*more) break;
            progress.tick(csv->consumed());
            if (first) {
                first = false;
                if (row.size > 0 && t.fieldIndex(trim(row.cells[0])) == 0) continue;
            }
            engine::Status st = t.appendBlank();
            if (!st.ok()) return kdbf::fail(st);
            for (std::size_t c = 0; c < row.size && c < t.fields().size(); ++c) {
                const engine::Field& f = t.fields()[c];
                const std::string& cell = row.cells[c];
                if (f.type != 'C' && f.type != 'V' && f.type != 'M' && trim(cell).empty()) continue;
                auto v = kdbf::csvCellValue(f, cell, row.quoted[c],
                                            t.fieldCodepage(static_cast<int>(c)));
                if (!v) {
                    std::fprintf(stderr,
                                 "kdbf: line %llu: ", static_cast<unsigned long long>(row.line));
                    return kdbf::fail(v.error());
                }
                st = t.setValue(static_cast<int>(c), *v);
                if (!st.ok()) {
                    std::fprintf(stderr,
                                 "kdbf: line %llu: ", static_cast<unsigned long long>(row.line));
                    return kdbf::fail(st);
                }
            }
        }
        progress.end();
    }
    engine::Status st = t.close();
    if (!st.ok()) return kdbf::fail(st);
    std::printf("%s: %zu fields, %u records\n", t.dbfName().c_str(), t.fields().size(),
                t.recordCount());
    return 0;
}

const kdbf::Registrar reg({"create",
                           "create a table, optionally filled from a CSV file",
                           "create T --fields \"NAME C(10), AMOUNT N(12,2) NULL, ...\" "
                           "[--from file.csv] [--variant newer|older|dbase] [--codepage N] "
                           "[--blocksize N] [--quiet]",
                           {"--fields", "--from", "--variant", "--codepage", "--blocksize"},
                           run,
                           {"--quiet"}});

}  // namespace
