/*
 * Writes sample installations into a temporary directory and reads the files back to check them.
 * One test shows that a seed fixes the bytes of the tables and that another seed changes them. The
 * other looks for the irregular data that users of the sample rely on, such as companies absent
 * from a table. write() makes an installation below m_root and returns its directory, which
 * bytes() then reads raw and column() reads through the engine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/table/table.h"
#include "sample/catalogue.h"
#include "sample/installation.h"

namespace kestest {
namespace {

namespace fs = std::filesystem;

class SampleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test runs that go on at the same time out of
        // each other's directories.
        m_root = fs::temp_directory_path() /
                 ("kes_sample_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a directory left by an earlier run is cleared
        // first.
        fs::remove_all(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string write(const std::string& name, int companies, std::uint64_t seed) {
        sample::InstallationOptions o;
        o.companies = companies;
        o.seed = seed;
        // Index files are not needed here: the tests read records by number.
        o.buildIndexes = false;
        std::string dir = (m_root / name).string();
        engine::Status s = sample::writeInstallation(dir, o);
        // An EXPECT lets the method go on and return its string; an ASSERT works only in a
        // function returning void.
        EXPECT_TRUE(s.ok()) << s.error().message;
        return dir;
    }
    static std::string bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every record of TABLE, as the values of FIELD.
    static std::vector<engine::Value> column(const fs::path& table, const char* field) {
        // A table that does not open is recorded as a failure and gives an empty list.
        std::vector<engine::Value> out;
        auto t = engine::Table::open(table.string());
        EXPECT_TRUE(t.ok()) << table;
        if (!t.ok()) return out;
        // Record numbers start at 1, so the last one equals recordCount().
        for (std::uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
            EXPECT_TRUE((*t)->goTo(r).ok());
            out.push_back((*t)->value(field).value());
        }
        return out;
    }

    fs::path m_root;
};

TEST_F(SampleTest, IsDeterministicForASeed) {
    const std::string a = write("a", 40, 5);
    const std::string b = write("b", 40, 5);
    const std::string c = write("c", 40, 6);
    for (const char* table :
         {"static/VY_CI.DBF", "static/VY_ISA.DBF", "user/PFCOMP.DBF", "datadict/INDXMAST.DBF"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(bytes(fs::path(a) / table), bytes(fs::path(b) / table));
    }
    EXPECT_NE(bytes(fs::path(a) / "static/VY_ISA.DBF"), bytes(fs::path(c) / "static/VY_ISA.DBF"));
    const std::string registry = bytes(fs::path(a) / "registry.ini");
    // The key must follow its section header directly, with plain \n line ends.
    EXPECT_NE(registry.find("[HKEY_LOCAL_MACHINE\\Software\\Quorvel\\Kestrine Professional\\3.5]\n"
                            "StaticDataLocation=C\n"),
              std::string::npos);
}

TEST_F(SampleTest, HoldsWhatTheUtilityNeeds) {
    const fs::path home = write("h", 200, 1);
    std::set<std::string> tracked;
    // The set drops duplicates, so a size of 200 below means 200 different companies.
    for (const engine::Value& v : column(home / "static/VY_CI.DBF", "COMPANY_ID")) {
        tracked.insert(v.text);
    }
    EXPECT_EQ(tracked.size(), 200u);
    // Some companies are missing from some tables.
    EXPECT_LT(column(home / "static/VY_EE.DBF", "COMPANY_ID").size(), 200u);
    EXPECT_EQ(column(home / "static/VY_ISA.DBF", "COMPANY_ID").size(), 200u);
    // Portfolio entries for companies no longer tracked.
    int untracked = 0;
    for (const engine::Value& v : column(home / "user/PFCOMP.DBF", "COMPANY_ID")) {
        // The comparison adds 1 for an id that is not in the set and 0 otherwise.
        untracked += tracked.count(v.text) == 0;
    }
    EXPECT_GT(untracked, 0);
    // Custom fields: one formula longer than 255 characters, one blank, references between them;
    // a nullable VY_UDF column for each, null until calculated.
    std::vector<engine::Value> formulas = column(home / "user/UDFLDS.DBF", "EXPFORM");
    std::vector<engine::Value> numbers = column(home / "user/UDFLDS.DBF", "UDFNO");
    ASSERT_EQ(formulas.size(), numbers.size());
    bool longOne = false, blank = false, refers = false;
    for (const engine::Value& f : formulas) {
        longOne |= f.text.size() > 255;
        // True for an empty text as well as for one of spaces only.
        blank |= f.text.find_first_not_of(' ') == std::string::npos;
        refers |= f.text.find("VY_UDF.UDEF") != std::string::npos;
    }
    EXPECT_TRUE(longOne && blank && refers);
    auto udf = engine::Table::open((home / "dbfs/VY_UDF.DBF").string());
    ASSERT_TRUE(udf.ok());
    ASSERT_TRUE((*udf)->goTo(1).ok());
    for (const engine::Value& n : numbers) {
        // The text in UDFNO is itself the name of a column in VY_UDF; a negative index means there
        // is no such column.
        int idx = (*udf)->fieldIndex(n.text);
        ASSERT_GE(idx, 0) << n.text;
        EXPECT_TRUE((*udf)->fields()[static_cast<std::size_t>(idx)].nullable());
        EXPECT_TRUE((*udf)->isNull(idx));
    }
    // A field description for every field of every table.
    std::size_t fields = 0;
    for (const sample::TableDef& t : sample::productCatalogue().tables) fields += t.fields.size();
    EXPECT_EQ(column(home / "datadict/DATADICT.DBF", "FIELD_NAME").size(), fields);
}

}  // namespace
}  // namespace kestest
