// kdbf create T --fields "NAME C(10), AMOUNT N(12,2) NULL, ..." [--from file.csv]
//   [--variant newer|older|dbase] [--codepage 1252] [--blocksize 64]
// CSV: comma-separated, double quotes around cells that need them; a first row naming the
// fields is skipped. Empty cells stay blank; the cell text NULL stores null (nullable fields).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cells.h"
#include "command.h"
#include "engine/base/date.h"
#include "engine/io/path_text.h"
#include "engine/table/table.h"
#include "progress.h"

namespace {

using kdbf::cellValue;
using kdbf::parseCsv;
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
    std::vector<std::vector<std::string>> rows;
    if (auto from = args.option("--from")) {
        std::ifstream in(engine::io::fsPath(*from), std::ios::binary);
        if (!in) return kdbf::fail(engine::makeError(engine::err::kFileNotFound, *from));
        std::stringstream ss;
        ss << in.rdbuf();
        rows = parseCsv(ss.str());
    }
    auto table = engine::Table::create(args.positional()[0], *specs, options);
    if (!table) return kdbf::fail(table.error());
    engine::Table& t = **table;
    std::size_t first = 0;
    if (!rows.empty() && !rows[0].empty() && t.fieldIndex(trim(rows[0][0])) == 0) first = 1;
    kdbf::Progress progress("create", rows.size() - first, args.flag("--quiet"));
    for (std::size_t r = first; r < rows.size(); ++r) {
        progress.tick(r - first + 1);
        engine::Status st = t.appendBlank();
        if (!st.ok()) return kdbf::fail(st);
        for (std::size_t c = 0; c < rows[r].size() && c < t.fields().size(); ++c) {
            const engine::Field& f = t.fields()[c];
            if (trim(rows[r][c]).empty() && f.type != 'C' && f.type != 'V' && f.type != 'M')
                continue;
            auto v = cellValue(f, rows[r][c], t.fieldCodepage(static_cast<int>(c)));
            if (!v) {
                std::fprintf(stderr, "kdbf: row %zu: ", r + 1);
                return kdbf::fail(v.error());
            }
            st = t.setValue(static_cast<int>(c), *v);
            if (!st.ok()) {
                std::fprintf(stderr, "kdbf: row %zu: ", r + 1);
                return kdbf::fail(st);
            }
        }
    }
    progress.end();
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
