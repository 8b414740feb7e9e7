// kdbf tags T: the tags of a table's index files with their expressions and options.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "listing.h"
#include "output.h"

namespace {

// Args::option returns the first match, so a repeated --index opens just the first file given.
std::vector<std::string> extraIndexes(const kdbf::Args& args) {
    std::vector<std::string> out;
    if (auto i = args.option("--index")) out.push_back(*i);
    return out;
}

// Builds the words shown inside the brackets of the text listing, such as "DESCENDING UNIQUE". FOR
// only marks that a condition exists; run prints the expression itself.
std::string options(const engine::index::TagInfo& t) {
    std::string s;
    // The space goes in front of a word only when one is already there, so the result has no stray
    // blanks and stays empty for a tag without options.
    auto add = [&](const char* w) { s += s.empty() ? w : std::string(" ") + w; };
    if (t.descending) add("DESCENDING");
    if (t.unique) add("UNIQUE");
    if (t.candidate) add("CANDIDATE");
    if (!t.forExpr.empty()) add("FOR");
    return s;
}

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1) return kdbf::usage(*kdbf::Registry::instance().find("tags"));
    engine::Session session;
    auto area = kdbf::openForInspection(session, args.positional()[0], extraIndexes(args), false);
    if (!area) return kdbf::fail(area.error());
    auto tags = engine::index::tagList(**area);
    bool json = args.flag("--json");
    // The brackets are printed outside the loop, so a table without tags still gives a valid empty
    // array.
    if (json) std::printf("[");
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const auto& t = tags[i];
        if (json) {
            // The comma precedes each object but the first, which avoids a trailing one. jsonQuote
            // supplies its own quotes, so its %s stands bare, while keyType is a single character
            // quoted by the format.
            std::printf(
                "%s{\"number\":%zu,\"name\":%s,\"file\":%s,\"compound\":%s,"
                "\"structural\":%s,\"key\":%s,\"for\":%s,\"descending\":%s,"
                "\"unique\":%s,\"candidate\":%s,\"collation\":%s,\"keyType\":\"%c\","
                "\"keyLength\":%d}",
                i ? "," : "", i + 1, kdbf::jsonQuote(t.name).c_str(),
                kdbf::jsonQuote(t.file).c_str(), t.compound ? "true" : "false",
                t.structural ? "true" : "false", kdbf::jsonQuote(t.key).c_str(),
                kdbf::jsonQuote(t.forExpr).c_str(), t.descending ? "true" : "false",
                t.unique ? "true" : "false", t.candidate ? "true" : "false",
                kdbf::jsonQuote(t.collation).c_str(), t.keyType, t.keyLength);
        } else {
            std::printf("%zu  %-10s  key %s", i + 1, t.name.c_str(), t.key.c_str());
            if (!t.forExpr.empty()) std::printf("  for %s", t.forExpr.c_str());
            std::string o = options(t);
            // The separating blank appears only when there are options: a C key of length 10 reads
            // [C(10) DESCENDING, ...] with the option and [C(10), ...] without it.
            std::printf("  [%c(%d)%s%s, %s]  %s\n", t.keyType, t.keyLength, o.empty() ? "" : " ",
                        o.c_str(), t.collation.c_str(), t.file.c_str());
        }
    }
    if (json) std::printf("]\n");
    return 0;
}

const kdbf::Registrar reg({"tags",
                           "list the tags of a table's indexes",
                           "tags T [--index FILE] [--json]",
                           {"--index"},
                           run});

}  // namespace
