// kdbf repair T [--index FILE ...] [--dry-run] [--json] [--quiet]: mends what `kdbf check` names
// (see repair.h for how the files are replaced). Repairs, in order:
//   - a record count beyond the file: the records present, a last partial record dropped, and
//     the end-of-file mark written after them; a count that is too low: the complete records
//     after it brought back, each one listed;
//   - a record length the fields do not fit, when one reading of the fields fills the file with
//     whole records; a field list without its 0x0D terminator; stored field displacements that
//     disagree with the field lengths (no damage by themselves: mended alongside the rest);
//   - memo pointers outside the memo file or into its header: emptied, each one listed (a
//     missing memo file is created empty, and every pointer into it emptied);
//   - a memo file whose next free block lies behind its end;
//   - a structural-index flag that disagrees with the files beside the table;
//   - every index (the structural file and each FILE): rebuilt from its own tag expressions; a
//     tag whose expression or values do not build is reported and left out, an unreadable file
//     removed.
// Exit status: 0 nothing needed, 1 repaired (or, with --dry-run, something to repair), 2 could
// not (another program holds the table, a write failed and nothing was changed, or check still
// finds damage afterwards).
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "output.h"
#include "repair.h"

namespace {

std::string list(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        out += kdbf::jsonQuote(v[i]);
    }
    out += ']';
    return out;
}

void print(const kdbf::RepairOptions& o, const kdbf::RepairReport& r, bool json) {
    // What was found but not written is no repair.
    const bool written = r.committed || o.dryRun;
    if (json) {
        std::printf(
            "{\"path\":%s,\"dryRun\":%s,\"committed\":%s,\"repairs\":%s,\"notDone\":%s,"
            "\"backups\":%s,\"failures\":%s}\n",
            kdbf::jsonQuote(o.path).c_str(), o.dryRun ? "true" : "false",
            r.committed ? "true" : "false",
            list(written ? r.repairs : std::vector<std::string>{}).c_str(),
            list(written ? std::vector<std::string>{} : r.repairs).c_str(), list(r.backups).c_str(),
            list(r.failures).c_str());
        return;
    }
    for (const std::string& b : r.backups) std::printf("kept: %s\n", b.c_str());
    const char* prefix = o.dryRun ? "would repair: " : r.committed ? "repaired: " : "not done: ";
    for (const std::string& d : r.repairs) std::printf("%s%s\n", prefix, d.c_str());
    for (const std::string& l : r.failures) std::printf("not repaired: %s\n", l.c_str());
    if (!o.dryRun && !r.committed && !r.repairs.empty())
        std::printf("%s: nothing was changed\n", o.path.c_str());
    if (r.repairs.empty() && r.failures.empty())
        std::printf("%s: nothing to repair\n", o.path.c_str());
}

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1)
        return kdbf::usage(*kdbf::Registry::instance().find("repair"));
    kdbf::RepairOptions o;
    o.path = args.positional()[0];
    o.indexes = args.options("--index");
    o.dryRun = args.flag("--dry-run");
    o.quiet = args.flag("--quiet");
    kdbf::RepairReport r;
    int status = kdbf::repairTable(o, r);
    print(o, r, args.flag("--json"));
    return status;
}

const kdbf::Registrar reg({"repair",
                           "mend what check names, keeping a copy of the original files",
                           "repair T [--index FILE ...] [--dry-run] [--json] [--quiet]",
                           {"--index"},
                           run,
                           {"--dry-run", "--json", "--quiet"}});

}  // namespace
