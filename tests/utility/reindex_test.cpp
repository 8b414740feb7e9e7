#include "utility/core/reindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/index/index.h"
#include "engine/index/relation.h"
#include "engine/table/table.h"
#include "installation_fixture.h"
#include "sample/catalogue.h"
#include "utility/core/engine_ops.h"

namespace kestest {
namespace {

namespace fs = std::filesystem;

class ReindexTest : public InstallationTest {
protected:
    void run(bool usingCd = false) {
        utility::Reindexer reindexer(
            *m_ws,
            [usingCd](const std::optional<std::string>& runDir) {
                return !(usingCd && runDir &&
                         runDir->find(".cStaticDataPath") != std::string::npos);
            },
            [this] { return std::make_unique<RecordingProgress>(&m_progress); });
        reindexer.Reindex();
    }
    // The tables worked on, in order, from the progress window's first row.
    std::vector<std::string> headings() const {
        std::vector<std::string> out;
        for (const std::string& line : m_progress) {
            if (line.rfind("0,1:Reindexing ", 0) == 0 &&
                (out.empty() || out.back() != line.substr(15))) {
                out.push_back(line.substr(15));
            }
        }
        return out;
    }
    void garbage(const std::string& rel) {
        std::ofstream(path(rel), std::ios::binary | std::ios::trunc) << "not an index at all";
    }
    std::uintmax_t size(const std::string& rel) const { return fs::file_size(path(rel)); }

    std::vector<std::string> m_progress;
};

TEST_F(ReindexTest, RebuildsEveryIndexOfTheInstallationInOpeningOrder) {
    m_session->settings().unique = true;
    m_session->settings().exact = true;
    m_session->settings().deleted = false;
    for (const char* rel : {"static/VY_CI.CDX", "dbfs/VY_GR.CDX", "user/PFCOMP.CDX"}) {
        fs::remove(path(rel));
    }
    garbage("dbfs/VY_RAT.CDX");
    run();
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});

    // Opening order first (1 before 2 before 10), then description.
    std::vector<std::pair<int, std::string>> expected;
    for (const sample::TableDef& t : sample::productCatalogue().tables) {
        if (!t.system) expected.emplace_back(t.openOrder, t.descrip);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (const auto& e : expected) names.push_back(e.second + " ...");
    EXPECT_EQ(headings(), names);

    // Settings back as they were, every table closed, the temporary index gone.
    EXPECT_TRUE(m_session->settings().unique);
    EXPECT_TRUE(m_session->settings().exact);
    EXPECT_FALSE(m_session->settings().deleted);
    EXPECT_TRUE(m_session->usedAreas().empty());
    for (const auto& entry : fs::directory_iterator(m_home)) {
        EXPECT_NE(entry.path().extension(), ".IDX") << entry.path();
    }
}

TEST_F(ReindexTest, ShowsProgressWithCountsAndTheEnginesRunningCount) {
    run();
    auto has = [&](const std::string& line) {
        return std::find(m_progress.begin(), m_progress.end(), line) != m_progress.end();
    };
    // VY_CI: 60 companies, seven definitions.
    EXPECT_TRUE(has("0,1:Reindexing Company information ..."));
    EXPECT_TRUE(has("1,1:Index   1 of   7"));
    EXPECT_TRUE(has("1,1:Index   7 of   7"));
    EXPECT_TRUE(has("2,0:       60   records total "));
    EXPECT_TRUE(has("talk:60 records indexed"));
}

TEST_F(ReindexTest, NoCandidatesIsReported) {
    // Only dictionary and system tables left in the catalogue.
    engine::Session s;
    engine::UseOptions use;
    use.exclusive = 1;
    auto fm = s.use(*m_ws->findTable("FILEMAST"), use);
    ASSERT_TRUE(fm.ok());
    (void)(*fm)->scan({}, [](engine::WorkArea& a) -> engine::Result<bool> {
        std::string file = a.table().value("FILE")->text;
        if (!utility::isDictionaryTable(file) && file.rfind("VY_CI", 0) != 0) {
            (void)a.table().deleteRecord();
        }
        if (file.rfind("VY_CI", 0) == 0)
            (void)a.table().setValue("SYSTEM", engine::Value::logical(true));
        return true;
    });
    ASSERT_TRUE(s.closeAll().ok());
    run();
    EXPECT_EQ(boxes(),
              std::vector<std::string>{"Kestrine Utilities|There are no files to reindex."});
    EXPECT_EQ(m_messages->boxes()[0].icon, platform::Icon::Exclamation);
    EXPECT_TRUE(headings().empty());
    EXPECT_TRUE(m_session->usedAreas().empty());
}

TEST_F(ReindexTest, WithTheCdStaticTablesAreLeftAlone) {
    fs::remove(path("static/VY_CI.CDX"));
    fs::remove(path("dbfs/VY_GR.CDX"));
    run(true);
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(exists("static/VY_CI.CDX"));
    EXPECT_TRUE(exists("dbfs/VY_GR.CDX"));
    for (const std::string& h : headings()) EXPECT_NE(h, "Company information ...");
}

TEST_F(ReindexTest, MissingTableFilesAreSkippedSilently) {
    fs::remove(path("static/VY_EE.DBF"));
    fs::remove(path("static/VY_EE.CDX"));
    run();
    EXPECT_TRUE(boxes().empty());
    for (const std::string& h : headings()) EXPECT_NE(h, "Earnings estimates ...");
    EXPECT_FALSE(exists("static/VY_EE.CDX"));
}

TEST_F(ReindexTest, OneCandidatePerDescription) {
    // A second table under the description of VY_SP, with an index of its own.
    ASSERT_TRUE(fs::copy_file(path("static/VY_SP.DBF"), path("static/VY_SP2.DBF")));
    appendRow("FILEMAST", {{"FILE", "VY_SP2"},
                           {"DESCRIP", "S&P index codes"},
                           {"RUN_DIR", "~oAppType.cStaticDataPath"},
                           {"OPEN_ORDER", "10"}});
    appendRow(
        "INDXMAST",
        {{"FILE", "VY_SP2"}, {"INDFILE", "VY_SP2"}, {"TAG", "SP_CODE"}, {"EXPRESSION", "SP_CODE"}});
    fs::remove(path("static/VY_SP.CDX"));
    run();
    EXPECT_TRUE(boxes().empty());
    std::vector<std::string> done = headings();
    EXPECT_EQ(std::count(done.begin(), done.end(), "S&P index codes ..."), 1);
    EXPECT_NE(exists("static/VY_SP.CDX"), exists("static/VY_SP2.CDX"));
}

TEST_F(ReindexTest, AnEmptyTagGivesASingleIndexFileAfterDeletingItsNamesakes) {
    const std::uintmax_t good = size("dbfs/PSDPRICE.IDX");
    garbage("dbfs/PSDPRICE.IDX");
    garbage("dbfs/psdprice.cdx");
    run();
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(exists("dbfs/psdprice.cdx"));
    EXPECT_EQ(size("dbfs/PSDPRICE.IDX"), good);
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

TEST_F(ReindexTest, AnInvalidKeyIsReportedAndTheCounterDoesNotAdvance) {
    appendRow("INDXMAST", {{"FILE", "VY_DOW"},
                           {"INDFILE", "VY_DOW"},
                           {"TAG", "BAD"},
                           {"EXPRESSION", "NOSUCHFIELD+1"}});
    appendRow("INDXMAST", {{"FILE", "VY_DOW"},
                           {"INDFILE", "VY_DOW"},
                           {"TAG", "BADFOR"},
                           {"EXPRESSION", "DOW_CODE"},
                           {"FOREXPR", "NOPE > 1"}});
    appendRow("INDXMAST", {{"FILE", "VY_DOW"},
                           {"INDFILE", "VY_DOW"},
                           {"TAG", "LAST"},
                           {"EXPRESSION", "DESCRIP"},
                           {"DESCEND", "T"}});
    run();
    EXPECT_EQ(boxes(), (std::vector<std::string>{
                           "Kestrine Utilities|The index BAD of VY_DOW is invalid.",
                           "Kestrine Utilities|The index BADFOR of VY_DOW is invalid."}));
    std::vector<std::string> counts;
    bool inDow = false;
    for (const std::string& line : m_progress) {
        if (line.rfind("0,1:", 0) == 0) inDow = line == "0,1:Reindexing Dow index codes ...";
        if (inDow && line.rfind("1,1:", 0) == 0) counts.push_back(line.substr(4));
    }
    EXPECT_EQ(counts,
              (std::vector<std::string>{"Index   1 of   5", "Index   2 of   5", "Index   3 of   5",
                                        "Index   3 of   5", "Index   3 of   5"}));
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

TEST_F(ReindexTest, ATagsDirectionComesFromItsDefinition) {
    appendRow("INDXMAST", {{"FILE", "VY_DOW"},
                           {"INDFILE", "VY_DOW"},
                           {"TAG", "DOWN"},
                           {"EXPRESSION", "DESCRIP"},
                           {"DESCEND", "T"}});
    appendRow("INDXMAST", {{"FILE", "VY_DOW"},
                           {"INDFILE", "VY_DOW"},
                           {"TAG", "UP"},
                           {"EXPRESSION", "DESCRIP"},
                           {"DESCEND", "F"}});
    run();
    EXPECT_TRUE(boxes().empty());
    engine::Session s;
    engine::UseOptions use;
    use.area = -1;
    auto dow = s.use(path("static/VY_DOW.DBF"), use);
    ASSERT_TRUE(dow.ok()) << dow.error().message;
    std::map<std::string, bool> descending;
    for (const engine::index::TagInfo& t : engine::index::tagList(**dow)) {
        descending[t.name] = t.descending;
    }
    ASSERT_EQ(descending.count("DOWN"), 1u);
    ASSERT_EQ(descending.count("UP"), 1u);
    EXPECT_TRUE(descending["DOWN"]);
    EXPECT_FALSE(descending["UP"]);
    // The descending tag reads the descriptions from the last.
    auto descriptions = [&](const char* tag) {
        std::vector<std::string> out;
        EXPECT_TRUE(engine::index::setOrder(**dow, tag).ok());
        EXPECT_TRUE((*dow)->goTop().ok());
        while (!(*dow)->eof()) {
            out.push_back((*dow)->table().value("DESCRIP")->text);
            EXPECT_TRUE((*dow)->skip(1).ok());
        }
        return out;
    };
    std::vector<std::string> up = descriptions("UP");
    ASSERT_GT(up.size(), 1u);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    std::reverse(up.begin(), up.end());
    EXPECT_EQ(descriptions("DOWN"), up);
    ASSERT_TRUE(s.closeAll().ok());
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

TEST_F(ReindexTest, AKeyNamingAnotherTableIsBuiltWithThatTableRelated) {
    fs::remove(path("user/PFNAMES.CDX"));
    run();
    EXPECT_TRUE(boxes().empty());
    // PFNAME orders the entries by portfolio name, read from PRTFLIO through the relation.
    engine::Session s;
    engine::UseOptions use;
    use.area = -1;
    auto pf = s.use(path("user/PRTFLIO.DBF"), use);
    ASSERT_TRUE(pf.ok());
    ASSERT_TRUE(engine::index::setOrder(**pf, "PFID").ok());
    auto comp = s.use(path("user/PFCOMP.DBF"), use);
    ASSERT_TRUE(comp.ok()) << comp.error().message;
    ASSERT_TRUE(engine::index::setRelation(**comp, "PFID", **pf, false).ok());
    ASSERT_TRUE(engine::index::openIndex(**comp, path("user/PFNAMES.CDX")).ok());
    ASSERT_TRUE(engine::index::setOrder(**comp, "PFNAME").ok());
    ASSERT_TRUE((*comp)->goTop().ok());
    EXPECT_EQ((*pf)->table().value("PORTFOLIO")->text.substr(0, 12), "Growth picks");
    ASSERT_TRUE(engine::index::seek(**comp, engine::Value::character("WATCH LIST")).ok());
    EXPECT_TRUE((*comp)->found());
    EXPECT_EQ((*comp)->table().value("PFID")->text, "PF0003");
}

TEST_F(ReindexTest, IndividualFileClosesARelatedTableItOpenedAndKeepsOneThatWasOpen) {
    for (bool openBefore : {false, true}) {
        SCOPED_TRACE(openBefore);
        utility::Reindexer reindexer(*m_ws, [](const auto&) { return true; });
        ASSERT_TRUE(m_ws->open("RELATION").ok());
        auto im = m_ws->open("INDXMAST");
        auto fm = m_ws->open("FILEMAST");
        ASSERT_TRUE(im.ok() && fm.ok());
        ASSERT_TRUE(engine::index::setOrder(**im, "FILE").ok());
        ASSERT_TRUE(engine::index::setOrder(**fm, "DESCRIP").ok());
        ASSERT_TRUE((*fm)->go(2).ok());
        engine::WorkArea* pf = nullptr;
        if (openBefore) {
            auto p = m_ws->open("PRTFLIO");
            ASSERT_TRUE(p.ok());
            pf = *p;
            ASSERT_TRUE(utility::ops::setFilterText(*pf, "PFID <> 'PF0001'").ok());
        }
        reindexer.ReindexDisplay();
        reindexer.ReindexIndividualFile("PFCOMP    ");
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(m_session->findAlias("PRTFLIO") != nullptr, openBefore);
        if (pf) {
            EXPECT_EQ(pf->filterText(), "PFID <> 'PF0001'");
        }
        EXPECT_EQ(m_session->findAlias("PFCOMP"), nullptr);
        EXPECT_EQ((*fm)->recno(), 2u);
        EXPECT_EQ(engine::index::orderName(**fm), "DESCRIP");
        reindexer.ReindexCleanup();
    }
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

TEST_F(ReindexTest, ATableAnotherProgramHoldsIsReportedAndSkipped) {
    engine::OpenMode shared;
    shared.exclusive = false;
    auto held = engine::Table::open(path("static/VY_SP.DBF"), shared);
    ASSERT_TRUE(held.ok());
    fs::remove(path("static/VY_SP.CDX"));
    run();
    EXPECT_EQ(boxes(), std::vector<std::string>{
                           "Kestrine Utilities|S&P index codes could not be opened exclusively, "
                           "so it cannot be reindexed."});
    EXPECT_FALSE(exists("static/VY_SP.CDX"));
    (void)(*held)->close();
}

TEST_F(ReindexTest, ANameThatLeavesItsDirectoryIsRefused) {
    ASSERT_TRUE(fs::copy_file(path("static/VY_SP.DBF"), path("EVIL.DBF")));
    appendRow(
        "FILEMAST",
        {{"FILE", "..\\EVIL"}, {"DESCRIP", "Evil"}, {"RUN_DIR", "static"}, {"OPEN_ORDER", "1"}});
    appendRow("FILEMAST", {{"FILE", "VY_SP"},
                           {"DESCRIP", "Sneaky index"},
                           {"RUN_DIR", "static"},
                           {"OPEN_ORDER", "1"}});
    appendRow("INDXMAST",
              {{"FILE", "VY_SP"}, {"INDFILE", "..\\X"}, {"TAG", ""}, {"EXPRESSION", "SP_CODE"}});
    run();
    std::vector<std::string> shown = boxes();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "Kestrine Utilities|The table name ..\\EVIL is not valid. File not "
                        "reindexed."),
              shown.end());
    EXPECT_NE(
        std::find(shown.begin(), shown.end(), "Kestrine Utilities|The index  of VY_SP is invalid."),
        shown.end());
    EXPECT_FALSE(exists("X.IDX"));
    EXPECT_FALSE(exists("EVIL.CDX"));
}

}  // namespace
}  // namespace kestest

namespace kestest {
namespace {

TEST_F(ReindexTest, ATableWhoseKeyNamesAnotherOpensAlone) {
    engine::Session s;
    engine::UseOptions use;
    use.area = -1;
    auto comp = s.use(path("user/PFCOMP.DBF"), use);
    ASSERT_TRUE(comp.ok()) << comp.error().message;
    EXPECT_TRUE(engine::index::setOrder(**comp, "PFID").ok());
}

}  // namespace
}  // namespace kestest

namespace kestest {
namespace {

TEST_F(ReindexTest, AKeyWhoseRelatedTableCannotBeOrderedIsReportedNotBuiltWrong) {
    // PRTFLIO's structural index is gone while its header still names one: it cannot be opened
    // in the order the relation needs, so PFNAME is reported and left alone.
    fs::remove(path("user/PRTFLIO.CDX"));
    const std::uintmax_t before = size("user/PFNAMES.CDX");
    utility::Reindexer reindexer(*m_ws, [](const auto&) { return true; });
    ASSERT_TRUE(m_ws->open("RELATION").ok());
    auto im = m_ws->open("INDXMAST");
    auto fm = m_ws->open("FILEMAST");
    ASSERT_TRUE(im.ok() && fm.ok());
    ASSERT_TRUE(engine::index::setOrder(**im, "FILE").ok());
    reindexer.ReindexDisplay();
    reindexer.ReindexIndividualFile("PFCOMP");
    EXPECT_EQ(boxes(), std::vector<std::string>{
                           "Kestrine Utilities|The index PFNAME of PFCOMP is invalid."});
    EXPECT_EQ(size("user/PFNAMES.CDX"), before);
    EXPECT_EQ(m_session->findAlias("PRTFLIO"), nullptr);
    reindexer.ReindexCleanup();
}

}  // namespace
}  // namespace kestest

namespace kestest {
namespace {

// Notes, each time a table is started, the temporary ordering indexes in the home directory.
class TempIndexWatch final : public utility::ReindexProgress {
public:
    TempIndexWatch(std::string home, std::vector<std::string>* seen)
        : m_home(std::move(home)), m_seen(seen) {}
    void show() override {
        for (const auto& e : fs::directory_iterator(m_home)) {
            if (e.path().extension() == ".IDX") m_seen->push_back(e.path().filename().string());
        }
    }
    void hide() override {}
    void clear(int) override {}
    void write(int, int, std::string_view) override {}
    void talk(std::string_view) override {}

private:
    std::string m_home;
    std::vector<std::string>* m_seen;
};

TEST_F(ReindexTest, SharedOrExclusiveTheOrderComesFromATemporaryIndexInTheHomeDirectory) {
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive);
        m_session->settings().exclusive = exclusive;
        fs::remove(path("static/VY_CI.CDX"));
        std::vector<std::string> seen;
        utility::Reindexer reindexer(
            *m_ws, [](const auto&) { return true; },
            [&] { return std::make_unique<TempIndexWatch>(m_home, &seen); });
        reindexer.Reindex();
        EXPECT_TRUE(boxes().empty());
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().size(), 12u);  // eight characters and ".IDX"
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(),
                                [&](const std::string& s) { return s == seen.front(); }));
        EXPECT_FALSE(exists(seen.front()));
        EXPECT_TRUE(exists("static/VY_CI.CDX"));
        EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kestest

namespace kestest {
namespace {

// Reads the table flags byte (offset 28) of a table file.
int tableFlags(const std::string& dbf) {
    std::ifstream in(dbf, std::ios::binary);
    in.seekg(28);
    return in.get();
}

// What was seen while one table was worked on: its flag just before the exclusive open, and
// whether another program could open it once it was held.
struct HoldSeen {
    int flagBeforeOpen = -1;
    int openedByAnother = -1;
};

class HoldWatch final : public utility::ReindexProgress {
public:
    HoldWatch(std::string heading, std::string dbf, HoldSeen* seen)
        : m_heading(std::move(heading)), m_dbf(std::move(dbf)), m_seen(seen) {}
    void show() override {}
    void hide() override {}
    void clear(int from) override {
        if (from != 1 || m_current != m_heading) return;
        engine::OpenMode shared;
        shared.exclusive = false;
        m_seen->openedByAnother = engine::Table::open(m_dbf, shared).ok() ? 1 : 0;
    }
    void write(int row, int, std::string_view text) override {
        if (row != 0) return;
        m_current = std::string(text);
        if (m_current == m_heading && m_seen->flagBeforeOpen < 0) {
            m_seen->flagBeforeOpen = tableFlags(m_dbf) & 1;
        }
    }
    void talk(std::string_view) override {}

private:
    std::string m_heading, m_dbf, m_current;
    HoldSeen* m_seen;
};

TEST_F(ReindexTest, TheFlagIsClearedOnlyWhileTheTableIsHeld) {
    HoldSeen seen;
    utility::Reindexer reindexer(
        *m_ws, [](const auto&) { return true; },
        [&] {
            return std::make_unique<HoldWatch>("Reindexing Portfolio companies ...",
                                               path("user/PFCOMP.DBF"), &seen);
        });
    reindexer.Reindex();
    EXPECT_EQ(seen.flagBeforeOpen, 1);
    EXPECT_EQ(seen.openedByAnother, 0);
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_EQ(tableFlags(path("user/PFCOMP.DBF")) & 1, 1);
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

TEST_F(ReindexTest, ATableThatDoesNotOpenKeepsItsFlagAndItsIndex) {
    // The header counts more records than the file holds.
    fs::resize_file(path("user/SCRNDT.DBF"), size("user/SCRNDT.DBF") - 100);
    const std::string oldIndex = [&] {
        std::ifstream in(path("user/SCRNDT.CDX"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    run();
    const std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(
        shown[0].rfind("Kestrine Utilities|The Screen criteria table could not be reindexed - ", 0),
        0u)
        << shown[0];
    EXPECT_EQ(tableFlags(path("user/SCRNDT.DBF")) & 1, 1);
    std::ifstream in(path("user/SCRNDT.CDX"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), oldIndex);
}

// A secondary compound file holds only the dictionary's tags: a damaged one is rebuilt, and one
// with a tag the dictionary does not name is rebuilt without it.
TEST_F(ReindexTest, SecondaryIndexFilesAreRebuiltWhole) {
    garbage("user/PFNAMES.CDX");
    {
        engine::Session s;
        engine::UseOptions use;
        use.exclusive = 1;
        auto avg = s.use(path("dbfs/VY_AVG.DBF"), use);
        ASSERT_TRUE(avg.ok());
        ASSERT_TRUE(engine::index::openIndex(**avg, path("dbfs/AVGALT.CDX")).ok());
        engine::index::IndexOnOptions extra;
        extra.key = "MEDIAN";
        extra.tag = "STALE";
        extra.ofFile = path("dbfs/AVGALT.CDX");
        ASSERT_TRUE(engine::index::indexOn(**avg, extra).ok());
    }
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        m_messages->clear();
        run();
        EXPECT_TRUE(boxes().empty()) << boxes().front();
        EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
    }
    engine::Session s;
    auto avg = s.use(path("dbfs/VY_AVG.DBF"));
    ASSERT_TRUE(avg.ok());
    ASSERT_TRUE(engine::index::openIndex(**avg, path("dbfs/AVGALT.CDX")).ok());
    std::vector<std::string> alt;
    for (const engine::index::TagInfo& t : engine::index::tagList(**avg)) {
        if (fs::path(t.file).filename() == "AVGALT.CDX") alt.push_back(t.name);
    }
    EXPECT_EQ(alt, std::vector<std::string>{"AVERAGE"});
    for (const auto& entry : fs::recursive_directory_iterator(m_home)) {
        EXPECT_NE(entry.path().extension(), ".BAK") << entry.path();
    }
}

// Old index files that cannot be moved out of the way (a directory that allows no renames) are
// reported; the table keeps its index and its flag, and nothing is written into the old files.
TEST_F(ReindexTest, AnIndexFileThatCannotBeReplacedIsReported) {
    const std::string dir = path("dbfs");
    if (std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "directories cannot be made immutable here";
    }
    struct Unlock {
        std::string dir;
        ~Unlock() { (void)std::system(("chattr -i '" + dir + "'").c_str()); }
    } unlock{dir};
    const std::uintmax_t before = size("dbfs/VY_AVG.CDX");
    run();
    const std::vector<std::string> shown = boxes();
    ASSERT_FALSE(shown.empty());
    for (const std::string& box : shown) {
        EXPECT_NE(box.find("could not be replaced"), std::string::npos) << box;
    }
    EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                           [](const std::string& b) {
                               return b.find(
                                          "VY_AVG.CDX of the Field averages table could not "
                                          "be replaced") != std::string::npos;
                           }),
              shown.end());
    EXPECT_EQ(tableFlags(path("dbfs/VY_AVG.DBF")) & 1, 1);
    EXPECT_EQ(size("dbfs/VY_AVG.CDX"), before);
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

// A killed rebuild leaves old index files set aside. The next full run removes them where every
// table of the directory came out whole, and nothing else: not names it does not write, not
// what is no plain file, not in a directory with a table that was held or did not open.
TEST_F(ReindexTest, OldFilesAKilledRebuildSetAsideGoWhereEveryTableIsRebuiltWhole) {
    auto plant = [&](const std::string& rel) {
        ASSERT_TRUE(fs::copy_file(path("dbfs/VY_AVG.CDX"), path(rel))) << rel;
    };
    const std::vector<std::string> gone = {"dbfs/_0A1B2C3.BAK", "dbfs/_VVVVVVV.BAK",
                                           "user/_1234567.BAK"};
    const std::vector<std::string> kept = {
        "dbfs/_0a1b2c3.BAK",    "dbfs/_0A1B2C3.bak", "dbfs/_0A1B2CW.BAK",     "dbfs/_0A1B2C.BAK",
        "dbfs/_0A1B2C34.BAK",   "dbfs/X0A1B2C3.BAK", "dbfs/_0A1B2C3.BAK.OLD",
        "static/_0A1B2C3.BAK",     // a table of static is held by another program
        "datadict/_0A1B2C3.BAK"};  // no table of the run lives there
    for (const std::string& rel : gone) plant(rel);
    for (const std::string& rel : kept) plant(rel);
    fs::create_directory(path("dbfs/_0A1B2C5.BAK"));
    fs::create_symlink(path("dbfs/VY_AVG.CDX"), path("dbfs/_0A1B2C6.BAK"));

    engine::OpenMode shared;
    shared.exclusive = false;
    auto held = engine::Table::open(path("static/VY_SP.DBF"), shared);
    ASSERT_TRUE(held.ok());
    run();
    EXPECT_EQ(boxes().size(), 1u);
    for (const std::string& rel : gone) EXPECT_FALSE(fs::exists(path(rel))) << rel;
    for (const std::string& rel : kept) EXPECT_TRUE(fs::exists(path(rel))) << rel;
    EXPECT_TRUE(fs::is_directory(path("dbfs/_0A1B2C5.BAK")));
    EXPECT_TRUE(fs::is_symlink(path("dbfs/_0A1B2C6.BAK")));
    EXPECT_TRUE(fs::exists(path("dbfs/VY_AVG.CDX")));
    (void)(*held)->close();

    // A table of user that does not open: its directory keeps what was set aside.
    fs::resize_file(path("user/SCRNDT.DBF"), size("user/SCRNDT.DBF") - 100);
    plant("user/_7654321.BAK");
    plant("dbfs/_0A1B2C7.BAK");
    m_messages->clear();
    run();
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(fs::exists(path("user/_7654321.BAK")));
    EXPECT_FALSE(fs::exists(path("dbfs/_0A1B2C7.BAK")));
    EXPECT_FALSE(fs::exists(path("static/_0A1B2C3.BAK")));  // nothing is held there now
}

}  // namespace
}  // namespace kestest
