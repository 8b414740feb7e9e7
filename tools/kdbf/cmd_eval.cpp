// kdbf eval: evaluates an expression, optionally over open tables, and prints its value.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "engine/base/codepage.h"
#include "engine/bind/compiled_expr.h"
#include "engine/session/session.h"
#include "screening/growth.h"

namespace {

std::vector<std::string> splitTables(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

int printError(const engine::Error& e) {
    std::printf("error %d: %s", e.number, e.message.c_str());
    if (e.position >= 0) std::printf(" (at offset %d)", e.position);
    std::printf("\n");
    return 1;
}

int run(const kdbf::Args& args) {
    const std::vector<std::string>& words = args.positional();
    if (words.empty()) {
        std::fprintf(stderr, "usage: kdbf eval [--table T[,T...]] [--recno N] EXPR\n");
        return 2;
    }
    std::vector<std::string> tables;
    if (auto t = args.option("--table")) tables = splitTables(*t);
    // Words before the expression name further tables.
    for (size_t i = 0; i + 1 < words.size(); ++i) tables.push_back(words[i]);
    long recno = 1;
    if (auto r = args.option("--recno")) {
        char* end = nullptr;
        recno = std::strtol(r->c_str(), &end, 10);
        if (!end || *end != '\0' || recno < 1) {
            std::fprintf(stderr, "kdbf: --recno needs a record number\n");
            return 2;
        }
    }

    screening::registerGrowthFunctions();
    engine::Session session;
    int firstArea = 0;
    for (const std::string& path : tables) {
        engine::UseOptions options;
        options.area = -1;
        options.exclusive = 0;
        options.readOnly = true;
        auto area = session.use(path, options);
        if (!area) return printError(area.error());
        engine::WorkArea& wa = **area;
        if (!firstArea) firstArea = wa.number();
        const std::uint32_t count = wa.table().recordCount();
        if (count > 0) {
            const auto target = static_cast<std::uint32_t>(recno);
            if (target > count)
                return printError(engine::makeError(engine::err::kRecordOutOfRange));
            engine::Status s = wa.go(target);
            if (!s.ok()) return printError(s.error());
        }
    }
    if (firstArea) {
        engine::Status s = session.select(firstArea);
        if (!s.ok()) return printError(s.error());
    }

    // The expression's text, and the text it answers, are in the first table's code page.
    const int cp = firstArea ? session.area(firstArea).table().textCodepage()
                             : engine::text::sessionCodepage();
    auto source = engine::text::fromUtf8(words.back(), cp, "expression");
    if (!source) return printError(source.error());
    auto compiled = engine::bind::compileFor(session, firstArea, *source);
    if (!compiled) return printError(compiled.error());
    engine::Value value;
    engine::Status s = compiled->evalInto(value);
    if (!s.ok()) return printError(s.error());
    const int shownCp = value.type == engine::ValueType::Character ? cp : engine::text::kRaw;
    std::printf("%s\n", engine::text::toUtf8(engine::describe(value), shownCp).c_str());
    return 0;
}

const kdbf::Registrar reg({"eval",
                           "evaluate an expression, over the first record of tables",
                           "eval [--table T[,T...]] [--recno N] EXPR",
                           {"--table", "--recno"},
                           run,
                           {}});

}  // namespace
