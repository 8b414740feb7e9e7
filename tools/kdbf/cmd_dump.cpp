// kdbf dump T: every record with its deletion mark and field values (memo text included).
#include <cstdio>
#include <string>

#include "command.h"
#include "engine/table/table.h"
#include "output.h"

namespace {

int run(const kdbf::Args& args) {
    if (args.positional().size() != 1) return kdbf::usage(*kdbf::Registry::instance().find("dump"));
    engine::OpenMode mode{false, true};
    mode.exactCount = true;
    auto table = engine::Table::open(args.positional()[0], mode);
    if (!table) return kdbf::fail(table.error());
    engine::Table& t = **table;
    const bool json = args.flag("--json");
    if (json) std::printf("[");
    for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
        engine::Status st = t.goTo(n);
        if (!st.ok()) return kdbf::fail(st);
        std::string line;
        if (json) {
            line = n > 1 ? ",\n" : "\n";
            line += "{\"recno\":";
            line += std::to_string(n);
            line += ",\"deleted\":";
            line += t.isDeleted() ? "true" : "false";
        } else {
            line = std::to_string(n) + (t.isDeleted() ? " *" : "  ");
        }
        for (int i = 0; i < t.fieldCount(); ++i) {
            const engine::Field& f = t.fields()[static_cast<std::size_t>(i)];
            const int cp = t.fieldCodepage(i);
            engine::Result<engine::Value> v = t.value(i);
            if (!v) return kdbf::fail(v.error());
            line += json ? ',' : ' ';
            if (json) {
                line += kdbf::jsonQuote(f.name);
                line += ':';
                line += kdbf::jsonValue(*v, f, cp);
            } else {
                line += f.name;
                line += '=';
                line += kdbf::displayValue(*v, f, cp);
            }
        }
        if (json) line += "}";
        std::printf("%s%s", line.c_str(), json ? "" : "\n");
    }
    if (json) std::printf("\n]\n");
    return 0;
}

const kdbf::Registrar reg(
    {"dump", "every record with its field values", "dump T [--json]", {}, run});

}  // namespace
