// The corpus tables with their compound files: every tag against its table, seeks of its keys.
#include <gtest/gtest.h>

#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

using testing::IndexedTable;
using testing::kPeopleFields;
using testing::people;
namespace fs = std::filesystem;

// Every corpus table with a compound file: each tag holds the table's keys in order (the two
// damaged files are reported as not matching), and seeks of each key land on its record.
TEST_F(IndexedTable, CorpusIndexesMatchTheirTables) {
    struct Case {
        const char* table;
        const char* cdx;
        bool damaged;
        const char* foreignTag = "";  // built by another engine with other rules
    };
    const Case cases[] = {
        {"dbd-xbase/t/rooms.dbf", "dbd-xbase/t/rooms.cdx", false},
        {"harbour-core/gtnap-dados/cotacao.dbf", "harbour-core/gtnap-dados/cotacao.cdx", false},
        {"hwgui/utils/designer/xmlrun/ALBUM.DBF", "hwgui/utils/designer/xmlrun/ALBUM.CDX", false},
        {"oohg-samples/edit/clientes.dbf", "oohg-samples/edit/clientes.cdx", false},
        {"oohg-samples/edit_extended/test1.dbf", "oohg-samples/edit_extended/test1.cdx", false},
        {"oohg-samples/netio/data/tests.dbf", "oohg-samples/netio/data/tests.cdx", false},
        {"openminigui/SAMPLES/Advanced/ErrorView/TEST.dbf",
         "openminigui/SAMPLES/Advanced/ErrorView/TEST.cdx", false,
         // DTOS(F1)+STR(F0) in 15 bytes: STR() took the field's width there, ours gives 10.
         "DTN"},
        {"openminigui/SAMPLES/BASIC/CONTACTOS/CONTACTOS.dbf",
         "openminigui/SAMPLES/BASIC/CONTACTOS/CONTACTOS.cdx", false},
        {"openminigui/SAMPLES/BASIC/CONTACTOS/TIPOS.dbf",
         "openminigui/SAMPLES/BASIC/CONTACTOS/TIPOS.cdx", false},
        {"openminigui/SAMPLES/BASIC/EditexPlus/TEST1.dbf",
         "openminigui/SAMPLES/BASIC/EditexPlus/Test1.cdx", false},
        {"damaged/openminigui/SAMPLES/BASIC/EditexPlus/Ciudades.dbf",
         "damaged/openminigui/SAMPLES/BASIC/EditexPlus/Ciudades.cdx", true},
        {"damaged/php-xbase/foxpro/issue115.dbf", "damaged/php-xbase/foxpro/issue115.cdx", true},
    };
    std::string corpus = std::string(KES_CORPUS_DIR) + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Copies, so that the structural flag and the open modes cannot touch the corpus.
        fs::path dbf = m_dir.file(fs::path(c.table).filename().string());
        fs::path cdx = m_dir.file(fs::path(c.cdx).filename().string());
        fs::path src = fs::path(corpus + c.table);
        for (const auto& e : fs::directory_iterator(src.parent_path())) {
            std::string stem = e.path().stem().string();
            if (stem != src.stem().string() && stem != fs::path(c.cdx).stem().string()) continue;
            fs::path to = m_dir.file(e.path().filename().string());
            fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
            fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
        }
        UseOptions o;
        o.readOnly = true;
        auto area = m_session.use(dbf.string(), o);
        ASSERT_TRUE(area.ok()) << area.error().message;
        WorkArea& a = **area;
        if (!a.table().structuralIndexFlag()) ok(openIndex(a, cdx.string()));
        AreaIndexes& ix = AreaIndexes::of(a);
        ASSERT_GT(ix.tagCount(), 0);
        bool anyMismatch = false;
        for (int t = 0; t < ix.tagCount(); ++t) {
            Status v = verifyTag(a, t);
            if (!v.ok()) {
                EXPECT_EQ(v.number(), err::kIndexMismatch);
                if (ix.tag(t).name == c.foreignTag) continue;
                EXPECT_TRUE(c.damaged) << v.error().message;
                anyMismatch = true;
                continue;
            }
            ok(setOrder(a, t + 1));
            auto order = walk(a);
            if (!ix.tag(t).key->hasFor() && !ix.tag(t).unique()) {
                EXPECT_EQ(order.size(), a.table().recordCount());
            }
            // Seek the key of every 5th record in the order: FOUND, on a record of that key.
            OpenTag& ot = ix.tag(t);
            for (std::size_t i = 0; i < order.size(); i += 5) {
                ok(a.go(order[i]));
                auto v2 = ot.key->build(ot.newKey.data());
                ASSERT_TRUE(v2.ok());
                std::vector<std::uint8_t> want = ot.newKey;
                Value val = decodeKey(want, ot.key->type(), ot.key->nullable());
                m_session.settings().exact = true;
                ok(seek(a, val));
                m_session.settings().exact = false;
                EXPECT_TRUE(a.found()) << ot.name << " record " << order[i];
                auto got = ot.key->build(ot.newKey.data());
                ASSERT_TRUE(got.ok());
                EXPECT_EQ(ot.newKey, want) << ot.name;
            }
        }
        EXPECT_EQ(anyMismatch, c.damaged);
        ok(m_session.closeAll());
    }
}

}  // namespace
}  // namespace engine::index
