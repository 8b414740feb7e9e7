/*
 * Gives every test a private copy of a generated installation, with an engine session and a
 * Workspace set up on it, and helpers to add rows, read message boxes and verify indexes.
 * appendRow and verifyAllIndexes work in sessions of their own and open tables exclusively, so the
 * fixture's session must not hold those tables at the time. Progress output and message boxes are
 * turned into plain strings that tests can compare whole.
 */
#include "installation_fixture.h"

#include <QString>
#include <filesystem>

#include "engine/index/area_indexes.h"
#include "engine/index/index.h"
#include "engine/index/relation.h"
#include "engine/table/table.h"
#include "sample/scratch_installation.h"
#include "utility/core/engine_ops.h"
#include "utility/core/text.h"

namespace kestest {

namespace fs = std::filesystem;

namespace {

// The installation every test starts from, written once per test run.
const std::string& templateInstallation() {
    sample::InstallationOptions options;
    options.companies = 60;
    // The seed is fixed so that every run works on the same data; tests that expect particular
    // counts or record numbers depend on it.
    options.seed = 7;
    return sample::scratchInstallation(
        "kes_utility_template", options, [](const engine::Status& s) {
            ADD_FAILURE() << "sample installation: " << s.error().message;
        });
}

}  // namespace

// Stands in for oAppType with the hard-disk directories. Names match in any case, and nullopt
// means that there is no such property.
std::optional<engine::Value> HardDiskType::property(std::string_view name) const {
    std::string n = utility::upper(name);
    if (n == "CSTATICDATAPATH") return engine::Value::character("static");
    if (n == "CDYNAMICDATAPATH") return engine::Value::character("dbfs");
    if (n == "CUSERDATAPATH") return engine::Value::character("user");
    if (n == "CDICTIONARYDATAPATH") return engine::Value::character("datadict");
    if (n == "LUSINGCD") return engine::Value::logical(false);
    return std::nullopt;
}

// Screen output and talk lines share one log, so their order relative to each other is kept. Text
// "Done" at row 3, column 10 is logged as "3,10:Done".
void RecordingProgress::write(int row, int column, std::string_view text) {
    m_log->push_back(std::to_string(row) + "," + std::to_string(column) + ":" + std::string(text));
}

void RecordingProgress::talk(std::string_view line) {
    m_log->push_back("talk:" + std::string(line));
}

void InstallationTest::SetUp() {
    // Tables opened directly below (appendRow) keep their structural indexes up to date.
    utility::ops::installEngine();
    const std::string& source = templateInstallation();
    m_home = sample::copyInstallation(
        source, std::string("kes_utility_") +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    m_session = std::make_unique<engine::Session>(engine::Session::Kind::Private);
    // The dictionary tests compare exact and deleted before and after a lookup, so these are the
    // values a lookup must leave in place.
    m_session->settings().exact = true;
    m_session->settings().deleted = true;
    m_session->settings().safety = false;
    m_session->settings().talk = false;
    // The name scope gets the address of m_type, a member, so the object lasts as long as the
    // fixture does.
    m_names.setObject("oAppType", &m_type);
    m_ws = std::make_unique<utility::Workspace>(*m_session, m_names, m_home);
    m_ws->caption = "Kestrine Utilities";
    m_ws->mainTitle = "Kestrine Utilities";
    m_ws->setSearchPath({"static", "dbfs", "user", "datadict"});
    m_messages = new platform::ScriptedMessageService;
    // Ownership passes to the platform; m_messages stays usable only until TearDown puts the
    // previous service back.
    m_previousMessages =
        platform::setMessageService(std::unique_ptr<platform::MessageService>(m_messages));
}

void InstallationTest::TearDown() {
    (void)m_session->closeAll();
    // The workspace was built on the session and goes first. The files are removed last, once
    // nothing has them open.
    m_ws.reset();
    m_session.reset();
    platform::setMessageService(std::move(m_previousMessages));
    std::error_code ec;
    fs::remove_all(m_home, ec);
}

bool InstallationTest::exists(const std::string& rel) const { return fs::exists(path(rel)); }

std::vector<std::string> InstallationTest::boxes() const {
    std::vector<std::string> out;
    for (const platform::MessageBoxRequest& b : m_messages->boxes()) {
        out.push_back((b.title + QStringLiteral("|") + b.text).toStdString());
    }
    return out;
}

void InstallationTest::appendRow(const std::string& table,
                                 const std::vector<std::pair<std::string, std::string>>& fields) {
    std::optional<std::string> file = m_ws->findTable(table);
    ASSERT_TRUE(file) << table;
    engine::Session session;
    engine::UseOptions use;
    // Exclusive use means that the table must not be open in m_session when a row is added.
    use.exclusive = 1;
    auto area = session.use(*file, use);
    ASSERT_TRUE(area.ok()) << area.error().message;
    engine::Table& t = (*area)->table();
    ASSERT_TRUE(t.appendBlank().ok());
    for (const auto& [name, value] : fields) {
        int idx = t.fieldIndex(name);
        ASSERT_GE(idx, 0) << name;
        char type = t.fields()[static_cast<std::size_t>(idx)].type;
        // The text is converted by the field's type: for a logical field only "T" is true, so "t"
        // or "Y" store false; a numeric field needs text that std::stod accepts, or it throws.
        // Other types take the text as it is.
        engine::Value v = type == 'L'   ? engine::Value::logical(value == "T")
                          : type == 'N' ? engine::Value::num(std::stod(value))
                                        : engine::Value::character(value);
        engine::Status s = t.setValue(idx, v);
        ASSERT_TRUE(s.ok()) << name << ": " << s.error().message;
    }
    ASSERT_TRUE(session.closeAll().ok());
}

// Checks each table of the four directories and returns one line for each problem, so an empty
// result means that all indexes are sound. A failure is collected instead of stopping the walk,
// which lets one run report everything.
std::vector<std::string> InstallationTest::verifyAllIndexes() {
    std::vector<std::string> problems;
    utility::ops::installEngine();
    engine::Session session;
    for (const char* dir : {"static", "dbfs", "user", "datadict"}) {
        for (const auto& entry : fs::directory_iterator(path(dir))) {
            std::string name = entry.path().filename().string();
            if (utility::upper(entry.path().extension().string()) != ".DBF") continue;
            std::string stem = utility::upper(entry.path().stem().string());
            // PFCOMP's PFNAME key reads PRTFLIO through the relation on PFID.
            engine::WorkArea* portfolios = nullptr;
            if (stem == "PFCOMP") {
                engine::UseOptions use;
                use.area = -1;
                auto p = session.use(path("user/PRTFLIO.DBF"), use);
                if (!p.ok()) {
                    problems.push_back("PRTFLIO: " + p.error().message);
                    // PFCOMP cannot be verified without PRTFLIO, so it is passed over, with the
                    // problem already noted.
                    continue;
                }
                portfolios = *p;
                (void)engine::index::setOrder(*portfolios, "PFID");
            }
            engine::UseOptions use;
            use.area = -1;
            use.exclusive = 1;
            auto area = session.use(entry.path().string(), use);
            if (!area.ok()) {
                problems.push_back(name + ": " + area.error().message);
                continue;
            }
            // The relation has to stand before any PFCOMP index is verified, since without it the
            // PFNAME key would not read the matching portfolio.
            if (portfolios) (void)engine::index::setRelation(**area, "PFID", *portfolios, false);
            // The index files other than the structural ones.
            const std::pair<const char*, const char*> extras[] = {
                {"VY_AVG", "AVGALT.CDX"}, {"VY_PSD", "PSDPRICE.IDX"}, {"PFCOMP", "PFNAMES.CDX"}};
            // These files are not opened along with their table, so their tags would go unverified
            // unless they are added here.
            for (const auto& [table, file] : extras) {
                if (stem != table) continue;
                engine::Status s =
                    engine::index::openIndex(**area, path(std::string(dir) + "/" + file));
                if (!s.ok()) problems.push_back(std::string(file) + ": " + s.error().message);
            }
            engine::index::AreaIndexes* indexes = engine::index::AreaIndexes::find(**area);
            int tags = indexes ? indexes->tagCount() : 0;
            // A table with no tags counts as a problem; otherwise a lost index file would pass,
            // there being nothing to verify.
            if (tags == 0) problems.push_back(name + ": no index open");
            for (int i = 0; i < tags; ++i) {
                engine::Status s = engine::index::verifyTag(**area, i);
                if (!s.ok()) problems.push_back(name + ": " + s.error().message);
            }
            (void)session.closeAll();
        }
    }
    return problems;
}

}  // namespace kestest
