// kdbf check T [--index FILE ...]: header, sizes, memo pointers and the table's indexes (its
// structural file and each FILE given); problems listed, exit status 1 when any.
#include <cstdio>

#include "command.h"
#include "engine/dbf/check.h"
#include "output.h"

namespace {

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1)
        return kdbf::usage(*kdbf::Registry::instance().find("check"));
    const std::string& path = args.positional()[0];
    auto report = engine::dbf::checkTable(path);
    if (!report) return kdbf::fail(report.error());
    for (const kdbf::CheckFunction& fn : kdbf::checkFunctions())
        fn(path, args.options("--index"), *report);
    const engine::dbf::CheckReport& r = *report;
    if (args.flag("--json")) {
        std::printf(
            "{\"path\":%s,\"ok\":%s,\"records\":%u,\"recordsInFile\":%u,"
            "\"fileSize\":%llu,\"memoPointers\":%u,\"problems\":[",
            kdbf::jsonQuote(path).c_str(), r.problems.empty() ? "true" : "false",
            r.header.recordCount, r.recordsInFile, static_cast<unsigned long long>(r.fileSize),
            r.memoPointers);
        for (std::size_t i = 0; i < r.problems.size(); ++i)
            std::printf("%s%s", i ? "," : "",
                        kdbf::jsonQuote(kdbf::escapeNonUtf8(r.problems[i])).c_str());
        std::printf("],\"notes\":[");
        for (std::size_t i = 0; i < r.notes.size(); ++i)
            std::printf("%s%s", i ? "," : "",
                        kdbf::jsonQuote(kdbf::escapeNonUtf8(r.notes[i])).c_str());
        std::printf("]}\n");
    } else {
        for (const std::string& p : r.problems)
            std::printf("problem: %s\n", kdbf::escapeNonUtf8(p).c_str());
        for (const std::string& n : r.notes)
            std::printf("note: %s\n", kdbf::escapeNonUtf8(n).c_str());
        if (r.problems.empty())
            std::printf("%s: ok (%u records, %u memo pointers)\n", path.c_str(),
                        r.header.recordCount, r.memoPointers);
    }
    return r.problems.empty() ? 0 : 1;
}

const kdbf::Registrar reg({"check",
                           "check header, sizes, memo pointers and every index",
                           "check T [--index FILE ...] [--json] [--quiet]",
                           {"--index"},
                           run,
                           {"--json", "--quiet"}});

}  // namespace
