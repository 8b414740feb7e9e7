// make_key_fixtures DIR: writes the small tables of tests/engine/fixtures/, whose tags hold keys
// the way other writers make them rather than the way this engine does (format notes, key
// encodings):
//   intdbl    ID I and AMT Y keyed as 8-byte sortable doubles (key length 8) instead of the
//             4-byte integer and the scaled integer
//   stamps    AT T keyed with the naive days value JDN + seconds / 86400 (tag NAIVE) and with
//             the milliseconds kept (tag MILLI)
//   nonull    NAME C(8) NULL under a tag without the nullable-key flag: nulls keyed as blanks
// The files are kept in the repository; run this again only to change them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/key_encoding.h"
#include "engine/index/tree_builder.h"
#include "engine/table/table.h"

namespace {

using engine::Value;
using namespace engine::index;
using Entry = std::pair<std::vector<std::uint8_t>, std::uint32_t>;

void check(const engine::Status& s, const char* what) {
    if (!s.ok()) {
        std::fprintf(stderr, "%s: %s\n", what, s.error().message.c_str());
        std::exit(1);
    }
}

struct Tag {
    std::string name;
    std::string key;
    int keyLength;
    std::uint8_t pad;
    std::vector<Entry> entries;
};

std::unique_ptr<engine::Table> table(const std::string& path, const char* fields) {
    auto specs = engine::parseFieldList(fields);
    if (!specs.ok()) check(specs.status(), "fields");
    auto t = engine::Table::create(path, *specs);
    if (!t.ok()) check(t.status(), "create");
    return std::move(*t);
}

void writeTags(engine::Table& t, const std::string& cdx, std::vector<Tag> tags) {
    auto file = IndexFile::createCompound(cdx);
    if (!file.ok()) check(file.status(), "cdx");
    for (Tag& tag : tags) {
        // The same order as the pair's own, written out: gcc 12 misreads the bound of the
        // library's byte comparison here at -O2.
        std::sort(tag.entries.begin(), tag.entries.end(), [](const Entry& a, const Entry& b) {
            std::size_t n = std::min(a.first.size(), b.first.size());
            int c = n ? std::memcmp(a.first.data(), b.first.data(), n) : 0;
            if (c != 0) return c < 0;
            if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
            return a.second < b.second;
        });
        IndexHeader h;
        h.keyLength = tag.keyLength;
        h.keyExpression = tag.key;
        auto built = (*file)->buildTag(tag.name, h, tag.pad, [&](TreeBuilder& b) -> engine::Status {
            for (const Entry& e : tag.entries) KES_RETURN_IF_ERROR(b.add(e.first.data(), e.second));
            return {};
        });
        if (!built.ok()) check(built.status(), "tag");
    }
    check((*file)->file().flush(), "flush");
    check(t.setStructuralIndexFlag(true), "flag");
}

std::vector<std::uint8_t> dbl(double d) {
    std::vector<std::uint8_t> k(8);
    encodeDouble(d, k.data());
    return k;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_key_fixtures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    {
        auto t = table(dir + "/intdbl.dbf", "ID I, AMT Y, NAME C(8)");
        const int ids[] = {5, -3, 40, 0, 12, 7};
        const double amts[] = {12.3456, -1, 0, 250.5, 99.99, -0.0001};
        Tag id{"ID", "ID", 8, 0, {}}, amt{"AMT", "AMT", 8, 0, {}};
        for (std::uint32_t i = 0; i < 6; ++i) {
            check(t->appendBlank(), "append");
            check(t->setValue(0, Value::int32(ids[i])), "id");
            check(t->setValue(1, Value::currency(std::llround(amts[i] * 10000))), "amt");
            check(t->setValue(2, Value::character("row " + std::to_string(i + 1))), "name");
            id.entries.emplace_back(dbl(ids[i]), i + 1);
            amt.entries.emplace_back(dbl(amts[i]), i + 1);
        }
        writeTags(*t, dir + "/intdbl.cdx", {id, amt});
        check(t->close(), "close");
    }
    {
        auto t = table(dir + "/stamps.dbf", "AT T, NAME C(8)");
        const std::int32_t jdn = 2451974;  // 2001-03-05
        // Seconds where the naive sum and the engine's formula differ, and milliseconds.
        const std::int64_t ms[] = {4000, 13 * 3600000 + 45 * 60000 + 30250, 61000, 86399499, 7000,
                                   3000};
        Tag naive{"NAIVE", "AT", 8, 0, {}}, milli{"MILLI", "AT", 8, 0, {}};
        for (std::uint32_t i = 0; i < 6; ++i) {
            check(t->appendBlank(), "append");
            check(t->setValue(0, Value::dateTime(
                                     std::int64_t{jdn + static_cast<int>(i)} * 86400000 + ms[i])),
                  "at");
            check(t->setValue(1, Value::character("row " + std::to_string(i + 1))), "name");
            std::int64_t seconds = (ms[i] + 500) / 1000;
            naive.entries.emplace_back(dbl((jdn + i) + static_cast<double>(seconds) / 86400.0),
                                       i + 1);
            milli.entries.emplace_back(dbl((jdn + i) + static_cast<double>(ms[i]) / 86400000.0),
                                       i + 1);
        }
        writeTags(*t, dir + "/stamps.cdx", {naive, milli});
        check(t->close(), "close");
    }
    {
        auto t = table(dir + "/nonull.dbf", "NAME C(8) NULL, N I");
        const char* names[] = {"CARL", nullptr, "ANNA", nullptr, "BO"};
        Tag name{"NAME", "NAME", 8, 0x20, {}};
        for (std::uint32_t i = 0; i < 5; ++i) {
            check(t->appendBlank(), "append");
            check(t->setValue(0, names[i] ? Value::character(names[i])
                                          : Value::nullOf(engine::ValueType::Character)),
                  "name");
            check(t->setValue(1, Value::int32(static_cast<std::int32_t>(i))), "n");
            std::string text = names[i] ? names[i] : "";
            text.resize(8, ' ');
            name.entries.emplace_back(std::vector<std::uint8_t>(text.begin(), text.end()), i + 1);
        }
        writeTags(*t, dir + "/nonull.cdx", {name});
        check(t->close(), "close");
    }
    return 0;
}
