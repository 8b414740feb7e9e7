/*
 * Exercises the dictionary lookups on a copied installation, and the way a Workspace forms its
 * home path. The fixture tests put the session into a caller's state, with tables open, ordered
 * and positioned, then call a lookup and compare its answer and its message boxes. Side effects
 * count as much as answers: for GetDirec and GetAlias an Environment snapshot taken before the
 * call must equal one taken after it.
 */
#include "utility/core/dictionary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "engine/index/index.h"
#include "installation_fixture.h"

namespace kestest {
namespace {

using engine::Value;
using utility::GetAlias;
using utility::GetDirec;
using utility::GetFName;
using utility::PutFDesc;
using utility::Reposn;

// What a lookup must leave as it found it.
struct Environment {
    int selected = 0;
    bool exact = false, deleted = false;
    // Keyed by alias, so a table that a lookup leaves open, or closes, changes the map and fails
    // the comparison.
    std::map<std::string, std::tuple<std::string, std::uint32_t, bool>> areas;  // order, recno, eof

    static Environment of(engine::Session& s) {
        Environment e;
        e.selected = s.selected();
        e.exact = s.settings().exact;
        e.deleted = s.settings().deleted;
        for (engine::WorkArea* a : s.usedAreas()) {
            e.areas[a->alias()] = {engine::index::orderName(*a), a->recno(), a->eof()};
        }
        return e;
    }
    bool operator==(const Environment&) const = default;
};

// Lets a failed comparison print both snapshots, so the area or setting that differs can be read
// from the output.
std::ostream& operator<<(std::ostream& os, const Environment& e) {
    os << "selected " << e.selected << " exact " << e.exact << " deleted " << e.deleted;
    for (const auto& [alias, st] : e.areas) {
        os << " | " << alias << " " << std::get<0>(st) << " #" << std::get<1>(st)
           << (std::get<2>(st) ? " eof" : "");
    }
    return os;
}

class DictionaryTest : public InstallationTest {
protected:
    // Opens a dictionary table in a free area, ordered by TAG and on record RECNO.
    engine::WorkArea* openAt(const char* table, const char* tag, std::uint32_t recno) {
        auto a = m_ws->open(table);
        EXPECT_TRUE(a.ok());
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded and
        // null returned.
        if (!a.ok()) return nullptr;
        EXPECT_TRUE(engine::index::setOrder(**a, tag).ok());
        // Positioning comes last, so the area stands on RECNO whatever setting the order did to
        // it.
        EXPECT_TRUE((*a)->go(recno).ok());
        return *a;
    }
    // The caller's own table in area 1 (VY_CI, record 5), selected.
    void callerTable() {
        // The first table opened in the fresh session lands in area 1, which is why the tests come
        // back to it with select(1).
        auto a = m_ws->open("VY_CI");
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE((*a)->go(5).ok());
        ASSERT_TRUE(m_session->select((*a)->number()).ok());
    }
};

TEST_F(DictionaryTest, GetDirecResolvesRunDirectoriesAndLeavesTheEnvironment) {
    // These rows are added while FILEMAST is still closed, because appendRow needs the table
    // exclusively. They cover a written path, a variable on an unknown object, a blank directory
    // and an expression.
    appendRow("FILEMAST", {{"FILE", "WRITTEN"}, {"RUN_DIR", "user\\"}, {"DIRECTORY", "dev"}});
    appendRow("FILEMAST", {{"FILE", "NOVAR"}, {"RUN_DIR", "~oMissing.cPath"}});
    appendRow("FILEMAST", {{"FILE", "NODIR"}, {"RUN_DIR", ""}});
    appendRow("FILEMAST", {{"FILE", "CODE"}, {"RUN_DIR", "~oAppType.cUserDataPath+'x'"}});
    struct Case {
        const char* file;
        bool dev;
        const char* answer;
        const char* message;  // nullptr: none
    };
    // The dev flag picks DIRECTORY instead of RUN_DIR: WRITTEN gives "user\" without it and "dev\"
    // with it, the missing backslash being added. A blank directory and an unknown file both give
    // "" in silence; only a variable that cannot be resolved gives "*ERROR*" and a box.
    const Case cases[] = {
        {"PRTFLIO", false, "user\\", nullptr},
        {"prtflio", false, "user\\", nullptr},
        {"VY_CI", false, "static\\", nullptr},
        {"DATADICT", false, "datadict\\", nullptr},
        {"PRTFLIO", true, "data files\\user\\", nullptr},
        {"WRITTEN", false, "user\\", nullptr},
        {"WRITTEN", true, "dev\\", nullptr},
        {"NODIR", false, "", nullptr},
        {"NOSUCH", false, "", nullptr},
        {"NOVAR", false, "*ERROR*",
         "Kestrine|The directory variable oMissing.cPath was not found."},
        // Only a name or name.property is looked up; anything else is never evaluated.
        {"CODE", false, "*ERROR*",
         "Kestrine|The directory variable oAppType.cUserDataPath+'x' was not found."},
    };
    callerTable();
    // The first pass makes GetDirec open FILEMAST itself and leave no trace of it. The second
    // finds it already open and must leave its order and record 3 alone.
    for (bool filemastOpen : {false, true}) {
        if (filemastOpen) openAt("FILEMAST", "ALIAS", 3);
        (void)m_session->select(1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + (filemastOpen ? " with FILEMAST open" : ""));
            m_messages->clear();
            Environment before = Environment::of(*m_session);
            EXPECT_EQ(GetDirec(*m_ws, c.file, c.dev), c.answer);
            EXPECT_EQ(Environment::of(*m_session), before);
            if (c.message) {
                // Each entry of boxes is the title and the text joined by "|".
                EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
            } else {
                EXPECT_TRUE(boxes().empty());
            }
        }
    }
}

TEST_F(DictionaryTest, GetAliasFindsAliasesAndTablesBehindThem) {
    appendRow("FILEMAST", {{"FILE", "PROJ"}, {"ALIAS", "PROJECTS"}, {"DESCRIP", "Alias test"}});
    struct Case {
        const char* name;
        bool alias;
        const char* answer;
    };
    // With alias false the name is a table and the answer its alias; with true it is the reverse,
    // so PROJ and PROJECTS lead to each other. MGDSC_2 leads to VY_MGDSC, but VY_MGDSC has no
    // alias to give back. Names that are not found give "" without a message.
    const Case cases[] = {
        {"PROJ", false, "PROJECTS"},   {"proj", false, "PROJECTS"}, {"PROJECTS", true, "PROJ"},
        {"mgdsc_2", true, "VY_MGDSC"}, {"VY_MGDSC", false, ""},     {"NOBODY", true, ""},
        {"NOBODY", false, ""},
    };
    callerTable();
    openAt("ALSMAST", "ALIAS", 1);
    // Both tables are already open, with an order and a record of the caller's choosing, so the
    // snapshot shows whether GetAlias puts them back.
    openAt("FILEMAST", "DESCRIP", 4);
    (void)m_session->select(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment before = Environment::of(*m_session);
        EXPECT_EQ(GetAlias(*m_ws, Value::character(c.name), c.alias), c.answer);
        EXPECT_EQ(Environment::of(*m_session), before);
    }
    // Without a name: the current alias, or the current table's file name.
    EXPECT_EQ(GetAlias(*m_ws, std::nullopt, false), "VY_CI");
    // A value that is not text counts as no name at all.
    EXPECT_EQ(GetAlias(*m_ws, Value::num(3), true), "VY_CI");
    // An open alias names its table's file.
    auto other = m_ws->open("VY_SP", "CODES");
    ASSERT_TRUE(other.ok());
    // The open alias CODES is matched regardless of case.
    EXPECT_EQ(GetAlias(*m_ws, Value::character("codes"), true), "VY_SP");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DictionaryTest, GetAliasClosesFilemastWhenAlsmastWasClosed) {
    callerTable();
    openAt("FILEMAST", "FILE", 2);
    (void)m_session->select(1);
    EXPECT_EQ(GetAlias(*m_ws, Value::character("MGDSC_2"), true), "VY_MGDSC");
    // No snapshot is compared here: FILEMAST was open before the call, yet with ALSMAST closed
    // beforehand GetAlias closes both. The selected area and the exact setting are still kept.
    EXPECT_EQ(m_session->findAlias("FILEMAST"), nullptr);
    EXPECT_EQ(m_session->findAlias("ALSMAST"), nullptr);
    EXPECT_EQ(m_session->selected(), 1);
    EXPECT_TRUE(m_session->settings().exact);
}

TEST(GetFName, TakesTheBareName) {
    struct Case {
        std::optional<Value> in;
        const char* out;
    };
    // The name starts after the last slash, backslash or drive colon and ends at the first dot, so
    // "archive.tar.gz" gives "archive". Its case is kept. A number or a missing value gives "".
    const Case cases[] = {
        {Value::character("C:\\KESTRINE\\USER\\Prtflio.DBF"), "Prtflio"},
        {Value::character("user\\PRTFLIO.CDX"), "PRTFLIO"},
        {Value::character("archive.tar.gz"), "archive"},
        {Value::character("D:static"), "static"},
        {Value::character("PLAIN"), "PLAIN"},
        {Value::character("/home/k/user/PFCOMP.DBF"), "PFCOMP"},
        {Value::character(""), ""},
        {Value::num(12), ""},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFName(c.in), c.out);
}

TEST_F(DictionaryTest, PutFDescStoresTextInTheFieldsRowOnly) {
    auto dict = m_ws->open("DATADICT");
    ASSERT_TRUE(dict.ok());
    ASSERT_TRUE(engine::index::setOrder(**dict, "FIELD").ok());
    auto udf = m_ws->open("VY_UDF");
    ASSERT_TRUE(udf.ok());
    // VY_UDF is the current table, so the cases without an alias refer to its fields.
    ASSERT_TRUE(m_session->select((*udf)->number()).ok());

    struct Case {
        std::optional<Value> value;
        std::optional<Value> field, alias, column;
        // The field name to fall back on when no field is passed; the last case stores into UDEF02
        // this way.
        const char* active;
        bool stored;
        const char* message;
    };
    // A missing value, field or open file is reported in a box. A value that is not text, an
    // unknown field and an unknown column only return false. Without a column the text goes to
    // FIELD_DESC, as the UDEF01 case shows; the last case names VY_TYPE instead.
    const Case cases[] = {
        {std::nullopt, {}, {}, {}, "", false, "No value was provided to store"},
        {Value::character("x"), {}, {}, {}, "", false, "No field was provided to store"},
        {Value::character("x"),
         Value::character("UDEF01"),
         Value::character("NOTOPEN"),
         {},
         "",
         false,
         "No file was provided to look up"},
        {Value::num(5), Value::character("UDEF01"), {}, {}, "", false, nullptr},
        {Value::character("x"), Value::character("NOFIELD"), {}, {}, "", false, nullptr},
        {Value::character("x"),
         Value::character("UDEF01"),
         {},
         Value::character("NOCOL"),
         "",
         false,
         nullptr},
        {Value::character("Sales growth (edited)"),
         Value::character("udef01"),
         {},
         {},
         "",
         true,
         nullptr},
        {Value::character("Kind"),
         {},
         Value::character("VY_UDF"),
         Value::character("vy_type"),
         "udef02",
         true,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "no message");
        m_messages->clear();
        int selected = m_session->selected();
        EXPECT_EQ(PutFDesc(*m_ws, c.value, c.field, c.alias, c.column, c.active), c.stored);
        EXPECT_EQ(m_session->selected(), selected);
        // PutFDesc may move DATADICT's record but not change its order.
        EXPECT_EQ(engine::index::orderName(**dict), "FIELD");
        if (c.message) {
            EXPECT_EQ(boxes(),
                      std::vector<std::string>{std::string("Kestrine Utilities|") + c.message});
        } else {
            EXPECT_TRUE(boxes().empty());
        }
    }
    // Only the two rows changed, and DATADICT stays on the row last looked up.
    EXPECT_EQ((*dict)->table().value("FIELD_NAME")->text.substr(0, 6), "UDEF02");
    EXPECT_EQ((*dict)->table().value("VY_TYPE")->text.substr(0, 4), "Kind");
    // The FIELD key is the file name padded to ten characters followed by the field name, hence
    // four blanks after VY_UDF. These seeks move DATADICT, so the check of where PutFDesc left it
    // has to come first.
    ASSERT_TRUE(engine::index::seek(**dict, Value::character("VY_UDF    UDEF01")).ok());
    EXPECT_EQ((*dict)->table().value("FIELD_DESC")->text.substr(0, 21), "Sales growth (edited)");
    ASSERT_TRUE(engine::index::seek(**dict, Value::character("VY_UDF    UDEF03")).ok());
    // The row of a field that was never named still holds its own description.
    EXPECT_EQ((*dict)->table().value("FIELD_DESC")->text.substr(0, 7), "Average");
}

TEST_F(DictionaryTest, ReposnGoesToTheRecordOrToTheEnd) {
    callerTable();
    const std::uint32_t count = m_session->current().table().recordCount();
    struct Case {
        std::int64_t recno;
        std::uint32_t at;  // 0: at its end
    };
    // Zero, a negative number and one past the last record all go to the end of the table instead
    // of failing. Zero can mark the end in the second column because record numbers start at 1.
    const Case cases[] = {{3, 3}, {1, 1}, {0, 0}, {count + 1, 0}, {count, count}, {-2, 0}};
    for (const Case& c : cases) {
        Reposn(*m_ws, c.recno);
        if (c.at == 0) {
            EXPECT_TRUE(m_session->current().eof()) << c.recno;
        } else {
            EXPECT_EQ(m_session->current().recno(), c.at);
        }
    }
    Reposn(*m_ws, 2, std::string("VY_CI"));
    EXPECT_EQ(m_session->current().recno(), 2u);
    Reposn(*m_ws, 4, std::string("NOTOPEN"));
    // An alias that is not open gives a message and leaves the current area on record 2.
    EXPECT_EQ(m_session->current().recno(), 2u);
    ASSERT_EQ(m_messages->shown().size(), 1);
    EXPECT_EQ(m_messages->shown()[0].box.text.toStdString(), "Alias NOTOPEN not found.");
}

}  // namespace
}  // namespace kestest

namespace kestest {
namespace {

// A relative home is joined to the current directory and loses its trailing slash; without a home
// the current directory itself is used. native then puts the home in front and turns backslashes
// into slashes, so "user\PRTFLIO.DBF" ends in "/user/PRTFLIO.DBF".
TEST(Workspace, HomeIsAbsoluteSoIndexFilesAreNamedByFullPath) {
    engine::Session session;
    utility::NameScope names;
    utility::Workspace relative(session, names, "some/home/");
    EXPECT_EQ(relative.home, (std::filesystem::current_path() / "some/home").string());
    utility::Workspace current(session, names);
    EXPECT_EQ(current.home, std::filesystem::current_path().string());
    EXPECT_EQ(relative.native("user\\PRTFLIO.DBF"), relative.home + "/user/PRTFLIO.DBF");
}

}  // namespace
}  // namespace kestest
