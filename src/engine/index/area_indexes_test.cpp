// The index files of an area by name: one file reached by several names is one open file.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/index/indexed_table_fixture.h"

namespace engine::index {
namespace {

using testing::IndexedTable;
using testing::kPeopleFields;
using testing::people;
namespace fs = std::filesystem;

int tagsOf(WorkArea& a, const std::string& tagName) {
    int n = 0;
    for (const TagInfo& t : tagList(a)) n += t.name == tagName ? 1 : 0;
    return n;
}

TEST_F(IndexedTable, AnOpenIndexFileIsFoundByEveryNameOfIt) {
    makeTable("p.dbf", kPeopleFields, people());
    fs::create_directory(m_dir.file("sub"));
    WorkArea& a = open("p.dbf");
    ok(indexOn(a, tag("NAME", "NAME")));  // the structural file
    IndexOnOptions single;
    single.key = "ID";
    single.toFile = m_dir.file("byid.idx");
    ok(indexOn(a, single));
    IndexOnOptions other = tag("AMOUNT", "AMOUNT");
    other.ofFile = m_dir.file("other.cdx");
    ok(indexOn(a, other));
    fs::create_directory_symlink(m_dir.path(), m_dir.file("sub/up"));
    fs::create_symlink("byid.idx", m_dir.file("alias.idx"));
    fs::create_symlink("other.cdx", m_dir.file("second.cdx"));
    fs::create_hard_link(m_dir.file("byid.idx"), m_dir.file("linked.idx"));

    AreaIndexes& ix = AreaIndexes::of(a);
    IndexFile* byId = ix.findFile(m_dir.file("byid.idx"));
    IndexFile* compound = ix.findFile(m_dir.file("other.cdx"));
    ASSERT_NE(byId, nullptr);
    ASSERT_NE(compound, nullptr);
    const std::vector<std::string> namesOfById = {
        m_dir.file("./byid.idx"), m_dir.file("sub/../byid.idx"),    m_dir.file("sub/up/byid.idx"),
        m_dir.file("alias.idx"),  m_dir.file("sub/up/./alias.idx"), m_dir.file("linked.idx")};
    for (const std::string& name : namesOfById) {
        EXPECT_EQ(ix.findFile(name), byId) << name;
        // Opening it again by that name adds nothing, and its tag is found by that name.
        ok(openIndex(a, name));
        EXPECT_EQ(tagsOf(a, "BYID"), 1) << name;
        ok(setOrder(a, "BYID", name));
        EXPECT_EQ(orderName(a), "BYID") << name;
    }
    for (const std::string& name : {m_dir.file("sub/up/other.cdx"), m_dir.file("second.cdx")}) {
        EXPECT_EQ(ix.findFile(name), compound) << name;
        ok(openIndex(a, name));
        EXPECT_EQ(tagsOf(a, "AMOUNT"), 1) << name;
        ok(setOrder(a, "AMOUNT", name));
        EXPECT_EQ(orderName(a), "AMOUNT") << name;
    }

    // Other files, existing or not, are not taken for an open one.
    std::ofstream(m_dir.file("loose.idx")) << "x";
    for (const std::string& name :
         {m_dir.file("loose.idx"), m_dir.file("missing.idx"), m_dir.file("sub/byid.idx")}) {
        EXPECT_EQ(ix.findFile(name), nullptr) << name;
    }
    Status wrongFile = setOrder(a, "AMOUNT", m_dir.file("byid.idx"));
    EXPECT_FALSE(wrongFile.ok());

    // Only the tags of the table's own compound file count as structural.
    for (const TagInfo& t : tagList(a)) EXPECT_EQ(t.structural, t.name == "NAME") << t.name;
}

TEST_F(IndexedTable, AnIndexFileRebuiltUnderItsNameIsFoundAgain) {
    makeTable("p.dbf", kPeopleFields, people());
    WorkArea& a = open("p.dbf");
    IndexOnOptions single;
    single.key = "ID";
    single.toFile = m_dir.file("byid.idx");
    ok(indexOn(a, single));
    single.key = "NAME";
    ok(indexOn(a, single));  // written beside and moved over the open file
    ok(openIndex(a, m_dir.file("./byid.idx")));
    ASSERT_EQ(tagList(a).size(), 1u);
    EXPECT_EQ(tagList(a)[0].key, "NAME");
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1, 5, 3, 4}));
}

}  // namespace
}  // namespace engine::index
