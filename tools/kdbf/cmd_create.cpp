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

#include "command.h"
#include "engine/base/date.h"
#include "engine/table/table.h"

namespace {

std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            row.push_back(cell);
            cell.clear();
            any = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (any || !cell.empty()) {
                row.push_back(cell);
                rows.push_back(row);
            }
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    if (any || !cell.empty()) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::optional<std::int32_t> parseDate(const std::string& s) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 ||
        (s.size() == 8 && std::sscanf(s.c_str(), "%4d%2d%2d", &y, &m, &d) == 3) ||
        std::sscanf(s.c_str(), "%2d/%2d/%4d%c", &m, &d, &y, &tail) == 3) {
        if (engine::isValidDate(y, m, d)) return engine::julianDay(y, m, d);
    }
    return std::nullopt;
}

engine::Result<engine::Value> cellValue(const engine::Field& f, const std::string& raw) {
    using engine::Value;
    std::string s = trim(raw);
    if (s == "NULL" && f.nullable()) return Value::nullOf();
    auto bad = [&]() {
        return engine::makeErrorDetail(engine::err::kDataTypeMismatch, f.name,
                                       "cell '" + raw + "'");
    };
    switch (f.type) {
        case 'C':
        case 'V':
        case 'M':
            return Value::character(raw);
        case 'Q':
        case 'G':
        case 'P':
        case 'W':
            return Value::binary(raw);
        case 'L': {
            char c =
                s.empty() ? 'F' : static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
            if (std::string_view("TY1").find(c) != std::string_view::npos)
                return Value::logical(true);
            if (std::string_view("FN0").find(c) != std::string_view::npos)
                return Value::logical(false);
            return bad();
        }
        case 'D': {
            auto jdn = parseDate(s);
            if (!jdn) return bad();
            return Value::date(*jdn);
        }
        case 'T': {
            std::string day = s.substr(0, 10);
            auto jdn = parseDate(day);
            int hh = 0, mm = 0, ss = 0;
            if (!jdn) return bad();
            if (s.size() > 11 && std::sscanf(s.c_str() + 11, "%d:%d:%d", &hh, &mm, &ss) < 2)
                return bad();
            return Value::dateTime(static_cast<std::int64_t>(*jdn) * engine::kMsPerDay +
                                   ((hh * 60 + mm) * 60 + ss) * 1000LL);
        }
        default: {
            char* end = nullptr;
            double d = std::strtod(s.c_str(), &end);
            if (end == s.c_str() || *end != 0) return bad();
            return Value::num(d, f.decimals);
        }
    }
}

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
        std::ifstream in(*from, std::ios::binary);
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
    for (std::size_t r = first; r < rows.size(); ++r) {
        engine::Status st = t.appendBlank();
        if (!st.ok()) return kdbf::fail(st);
        for (std::size_t c = 0; c < rows[r].size() && c < t.fields().size(); ++c) {
            const engine::Field& f = t.fields()[c];
            if (trim(rows[r][c]).empty() && f.type != 'C' && f.type != 'V' && f.type != 'M')
                continue;
            auto v = cellValue(f, rows[r][c]);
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
                           "[--blocksize N]",
                           {"--fields", "--from", "--variant", "--codepage", "--blocksize"},
                           run});

}  // namespace
