// kdbf info T: the header facts and fields of a table.
#include <cstdio>

#include "command.h"
#include "engine/table/table.h"
#include "output.h"

namespace {

// There is no default case, so a value outside the three falls through to the empty string and
// both output forms still get a valid pointer.
const char* variantName(engine::TableVariant v) {
    switch (v) {
        case engine::TableVariant::Newer:
            return "newer";
        case engine::TableVariant::Older:
            return "older";
        case engine::TableVariant::DBase:
            return "dbase";
    }
    return "";
}

// Opens the table, then prints the same header facts either as one JSON object or as aligned text.
// Nothing is printed before the open succeeds, so a failed open leaves no half-written object.
int run(const kdbf::Args& args) {
    if (args.positional().size() != 1) return kdbf::usage(*kdbf::Registry::instance().find("info"));
    engine::OpenMode mode{false, true};
    mode.exactCount = true;  // a table cut short is refused; check lists the problem
    auto table = engine::Table::open(args.positional()[0], mode);
    if (!table) return kdbf::fail(table.error());
    const engine::Table& t = **table;
    engine::CivilDate d = t.lastUpdate();
    char date[16];
    // Year 2024, month 3, day 7 becomes 2024-03-07: ten characters and the terminator, within the
    // 16 bytes. snprintf cuts anything longer.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
    if (args.flag("--json")) {
        // This piece ends in a comma with the object still open, so the memo and fields parts must
        // follow it. The variant goes in without jsonQuote because variantName returns only plain
        // fixed words.
        std::printf(
            "{\"path\":%s,\"version\":%d,\"variant\":\"%s\",\"lastUpdate\":\"%s\","
            "\"records\":%u,\"headerLength\":%u,\"recordLength\":%u,\"flags\":%u,"
            "\"structuralIndex\":%s,\"codepageMark\":%u,\"codepage\":%d,",
            kdbf::jsonQuote(t.path()).c_str(), t.version(), variantName(t.variant()), date,
            t.recordCount(), t.headerLength(), t.recordLength(), t.tableFlags(),
            t.structuralIndexFlag() ? "true" : "false", t.codepageMark(), t.codepage());
        // The memo key is written in both cases, null without a memo file, so a reader can rely on
        // it being there. The text form leaves its line out instead.
        if (t.hasMemo())
            std::printf("\"memo\":{\"path\":%s,\"blockSize\":%u},",
                        kdbf::jsonQuote(t.memoPath()).c_str(), t.memoBlockSize());
        else
            std::printf("\"memo\":null,");
        std::printf("\"fields\":[");
        // The comma goes before each field but the first, so two fields give {..},{..} and an
        // empty list gives [].
        for (std::size_t i = 0; i < t.fields().size(); ++i) {
            const engine::Field& f = t.fields()[i];
            std::printf(
                "%s{\"name\":%s,\"type\":\"%c\",\"length\":%u,\"decimals\":%u,"
                "\"offset\":%u,\"nullable\":%s,\"binary\":%s,\"autoincrement\":%s}",
                i ? "," : "", kdbf::jsonQuote(f.name).c_str(), f.type, f.length, f.decimals,
                f.offset, f.nullable() ? "true" : "false", f.binary() ? "true" : "false",
                f.autoIncrement() ? "true" : "false");
        }
        std::printf("]}\n");
        return 0;
    }
    std::printf("Table:          %s\n", t.path().c_str());
    // Version, flags and code page mark are in hexadecimal here but decimal in the JSON: a version
    // byte of 48 shows as 0x30.
    std::printf("Version:        0x%02X (%s variant)\n", t.version(), variantName(t.variant()));
    std::printf("Last update:    %s\n", date);
    std::printf("Records:        %u\n", t.recordCount());
    std::printf("Header length:  %u\n", t.headerLength());
    std::printf("Record length:  %u\n", t.recordLength());
    std::printf("Flags:          0x%02X%s\n", t.tableFlags(),
                t.structuralIndexFlag() ? " (structural index)" : "");
    std::printf("Code page:      0x%02X (%d)\n", t.codepageMark(), t.codepage());
    if (t.hasMemo())
        std::printf("Memo file:      %s (block size %u)\n", t.memoPath().c_str(),
                    t.memoBlockSize());
    std::printf("\n  #  Name        Type          Offset\n");
    for (std::size_t i = 0; i < t.fields().size(); ++i) {
        const engine::Field& f = t.fields()[i];
        // Numbering starts at 1 here, while the JSON array has no number. The widths are minimums:
        // a longer name pushes the columns right and is not cut.
        std::printf("%3zu  %-10s  %-12s  %6u\n", i + 1, f.name.c_str(),
                    kdbf::fieldDeclaration(f).c_str(), f.offset);
    }
    return 0;
}

// The name must stay the one run passes to find, whose result is dereferenced without a check.
const kdbf::Registrar reg(
    {"info", "header facts and fields of a table", "info T [--json]", {}, run});

}  // namespace
