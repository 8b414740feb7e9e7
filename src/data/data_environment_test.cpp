#include "data/data_environment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>

#include "data/cursors.h"
#include "data/database_container.h"
#include "data/relation_session.h"
#include "engine/index/index.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/error_router.h"
#include "framework/factory.h"
#include "framework/workspace_access.h"
#include "statements/runtime.h"

namespace data_test {

namespace fs = std::filesystem;

// The directory the test cursors read their tables from.
QString& tableDir() {
    static QString dir;
    return dir;
}

// Cursors over the fixture's tables, recording when their OnOpen runs and what was open then.
QStringList& onOpenLog() {
    static QStringList log;
    return log;
}

class curTest : public data::qelCursor {
    Q_OBJECT
public:
    curTest() { m_cPath = tableDir(); }
    void OnOpen() override {
        auto& ws = framework::currentWorkspace();
        onOpenLog() << objectName() + QStringLiteral(":") + QString::number(ws.usedAreas().size());
    }
};

class curCompany : public curTest {
    Q_OBJECT
public:
    curCompany() { m_cFile = QStringLiteral("company"); }
};

class curPrices : public curTest {
    Q_OBJECT
public:
    curPrices() {
        m_cFile = QStringLiteral("prices");
        m_order = QStringLiteral("company_id");
    }
};

class curSectors : public curTest {
    Q_OBJECT
public:
    curSectors() {
        m_cFile = QStringLiteral("sectors");
        m_order = QStringLiteral("code");
    }
};

class curNoPath : public data::qelCursor {
    Q_OBJECT
public:
    curNoPath() { m_cFile = QStringLiteral("company"); }
};

class relPrices : public data::qelRelation {
    Q_OBJECT
public:
    relPrices() {
        m_parentAlias = QStringLiteral("company");
        m_childAlias = QStringLiteral("curPrices");
        m_childOrder = QStringLiteral("company_id");
        m_relationalExpr = QStringLiteral("company.company_id");
    }
};

class relSectors : public data::qelRelation {
    Q_OBJECT
public:
    relSectors() {
        m_parentAlias = QStringLiteral("curPrices");
        m_childAlias = QStringLiteral("curSectors");
        m_childOrder = QStringLiteral("code");
        m_relationalExpr = QStringLiteral("curPrices.sector");
    }
};

// Company first under its file name as alias, then prices and sectors under their class names,
// prices related to the company and sectors to the prices (a chain).
class envTest : public data::qelDataEnvironment {
    Q_OBJECT
protected:
    void declareMembers(std::vector<data::MemberDeclaration>& m) const override {
        m.push_back({"curCompany", "curCompany", {}});
        m.push_back({"curPrices", "curPrices", {{"Alias", "curPrices"}}});
        m.push_back({"curSectors", "curSectors", {{"Alias", "curSectors"}}});
        m.push_back({"relPrices", "relPrices", {}});
        m.push_back({"relSectors", "relSectors", {}});
    }
};

// A relation declared before one of its cursors, and a table that does not exist.
class envBroken : public data::qelDataEnvironment {
    Q_OBJECT
protected:
    void declareMembers(std::vector<data::MemberDeclaration>& m) const override {
        m.push_back({"curCompany", "curCompany", {}});
        m.push_back({"curPrices", "missing", {{"cFile", "nosuchtable"}}});
        m.push_back({"curSectors", "curSectors", {{"Order", "nosuchtag"}}});
        m.push_back({"relPrices", "relPrices", {}});
    }
};

class envEmpty : public data::qelDataEnvironment {
    Q_OBJECT
};

class envDatabase : public data::qelDataEnvironment {
    Q_OBJECT
protected:
    void declareMembers(std::vector<data::MemberDeclaration>& m) const override {
        m.push_back({"qelDatabaseCursor",
                     "quotes",
                     {{"cDatabase", tableDir() + "/market"}, {"cFile", "Quotes"}}});
    }
};

KES_REGISTER_CLASS(curCompany, "datatest");
KES_REGISTER_CLASS(curPrices, "datatest");
KES_REGISTER_CLASS(curSectors, "datatest");
KES_REGISTER_CLASS(curNoPath, "datatest");
KES_REGISTER_CLASS(relPrices, "datatest");
KES_REGISTER_CLASS(relSectors, "datatest");
KES_REGISTER_CLASS(envTest, "datatest");
KES_REGISTER_CLASS(envBroken, "datatest");
KES_REGISTER_CLASS(envEmpty, "datatest");
KES_REGISTER_CLASS(envDatabase, "datatest");

}  // namespace data_test

namespace data {
namespace {

using data_test::onOpenLog;
using data_test::tableDir;
using engine::Value;
namespace fs = std::filesystem;

class DataEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        errors::runtime().resetForTest();
        m_dir = fs::temp_directory_path() /
                ("kes_data_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        tableDir() = QString::fromStdString(m_dir.string());
        onOpenLog().clear();
        makeTable("company.dbf", "COMPANY_ID C(6), SECTOR C(2)",
                  {{"000001", "10"}, {"000002", "11"}, {"000003", "12"}}, {});
        // No row for 000002; 000003's sector 99 has no description.
        makeTable("prices.dbf", "COMPANY_ID C(6), PRICE N(8,2), SECTOR C(2)",
                  {{"000003", "30", "99"}, {"000001", "10", "10"}}, {"COMPANY_ID", "PRICE"});
        makeTable("sectors.dbf", "CODE C(2), DESCRIP C(20)",
                  {{"11", "Utilities"}, {"10", "Energy"}}, {"CODE"});
        m_scope = std::make_unique<framework::WorkspaceScope>(m_session);
        m_previousRouter = framework::setErrorRouter([this](const framework::ErrorEvent& e) {
            m_errors << QStringLiteral("%1 %2 %3")
                            .arg(e.object ? e.object->objectName() : "")
                            .arg(e.method)
                            .arg(e.number);
            m_messages << errors::runtime().lastError().info[1].toString();
            return framework::kResolutionContinue;
        });
    }
    void TearDown() override {
        framework::setErrorRouter(m_previousRouter);
        m_scope.reset();
        (void)m_session.closeAll();
        fs::remove_all(m_dir);
    }

    // A table from rows of texts (numbers for N fields), with a structural tag per name in TAGS
    // (the tag's key is the field of that name).
    void makeTable(const std::string& file, const std::string& fields,
                   const std::vector<std::vector<std::string>>& rows,
                   const std::vector<std::string>& tags) {
        auto specs = engine::parseFieldList(fields);
        ASSERT_TRUE(specs.ok());
        const std::string path = (m_dir / file).string();
        auto table = engine::Table::create(path, *specs);
        ASSERT_TRUE(table.ok()) << table.error().message;
        for (const auto& row : rows) {
            ASSERT_TRUE((*table)->appendBlank().ok());
            for (std::size_t i = 0; i < row.size(); ++i) {
                const bool number = (*specs)[i].type == 'N';
                ASSERT_TRUE((*table)
                                ->setValue(static_cast<int>(i), number
                                                                    ? Value::num(std::stod(row[i]))
                                                                    : Value::character(row[i]))
                                .ok());
            }
        }
        ASSERT_TRUE((*table)->close().ok());
        if (tags.empty()) return;
        engine::Session session;
        engine::UseOptions use;
        use.exclusive = 1;
        auto area = session.use(path, use);
        ASSERT_TRUE(area.ok());
        for (const std::string& tag : tags) {
            engine::index::IndexOnOptions o;
            o.key = tag;
            o.tag = tag;
            ASSERT_TRUE(engine::index::indexOn(**area, o).ok());
        }
        ASSERT_TRUE(session.closeAll().ok());
    }

    std::unique_ptr<qelDataEnvironment> create(const char* name) {
        return std::unique_ptr<qelDataEnvironment>(
            qobject_cast<qelDataEnvironment*>(framework::createObject(QString::fromLatin1(name))));
    }
    std::string field(const char* alias, const char* name) {
        engine::WorkArea* a = m_session.findAlias(alias);
        if (!a) return "<no " + std::string(alias) + ">";
        auto v = a->table().value(name);
        return v.ok() ? v->text : "<error>";
    }

    std::string trimmed(const char* alias, const char* name) {
        std::string v = field(alias, name);
        while (!v.empty() && v.back() == ' ') v.pop_back();
        return v;
    }

    fs::path m_dir;
    engine::Session m_session;
    std::unique_ptr<framework::WorkspaceScope> m_scope;
    framework::ErrorRouter m_previousRouter;
    QStringList m_errors;
    QStringList m_messages;
};

QStringList names(const QList<QPointer<QObject>>& objects) {
    QStringList out;
    for (const QPointer<QObject>& o : objects) out << (o ? o->objectName() : QStringLiteral("-"));
    return out;
}

TEST_F(DataEnvironmentTest, MembersRegisterInDeclarationOrderAndNothingOpensOnCreation) {
    auto env = create("envTest");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->objectName(), "Dataenvironment");
    EXPECT_TRUE(env->lAnyCursors());
    EXPECT_TRUE(env->lAnyRelations());
    EXPECT_EQ(names(env->aCursors()), (QStringList{"curCompany", "curPrices", "curSectors"}));
    EXPECT_EQ(names(env->aRelations()), (QStringList{"relPrices", "relSectors"}));
    EXPECT_TRUE(m_session.usedAreas().empty()) << "automatic opening is off";

    // Anything that is not a cursor or relation is ignored.
    QObject other;
    env->AddToArray(QVariant::fromValue<QObject*>(&other));
    env->AddToArray(QVariant(42));
    EXPECT_EQ(env->aCursors().size(), 3);
    EXPECT_EQ(env->aRelations().size(), 2);

    auto empty = create("envEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->lAnyCursors());
    EXPECT_FALSE(empty->lAnyRelations());
    EXPECT_EQ(names(empty->aCursors()), QStringList{"-"}) << "one empty slot";
    empty->OpenTables();
    EXPECT_TRUE(m_session.usedAreas().empty());
    EXPECT_TRUE(onOpenLog().isEmpty());
}

TEST_F(DataEnvironmentTest, TablePathAliasAndOrder) {
    auto env = create("envTest");
    ASSERT_NE(env, nullptr);
    QObject* company = env->aCursors()[0];
    EXPECT_EQ(company->property("CursorSource").toString(), tableDir() + "\\company");
    EXPECT_EQ(qobject_cast<Cursor*>(company)->effectiveAlias(), "company");

    std::unique_ptr<QObject> bare(framework::createObject("curNoPath"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->property("CursorSource").toString(), "\\company") << "the root directory";

    env->OpenTables();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join("; ").toStdString();
    ASSERT_NE(m_session.findAlias("COMPANY"), nullptr);
    EXPECT_EQ(engine::index::orderName(*m_session.findAlias("COMPANY")), "");
    EXPECT_EQ(engine::index::orderName(*m_session.findAlias("CURPRICES")), "COMPANY_ID");
    EXPECT_EQ(engine::index::orderName(*m_session.findAlias("CURSECTORS")), "CODE");
    // OnOpen once per cursor, in registration order, with every table open already.
    EXPECT_EQ(onOpenLog(), (QStringList{"curCompany:3", "curPrices:3", "curSectors:3"}));
    env->OpenTables();
    EXPECT_EQ(onOpenLog().size(), 3) << "a second OpenTables opens nothing again";

    env->CloseTables();
    EXPECT_TRUE(m_session.usedAreas().empty());
}

TEST_F(DataEnvironmentTest, RelationsPositionTheirChildrenAlongTheChain) {
    auto env = create("envTest");
    ASSERT_NE(env, nullptr);
    env->OpenTables();
    ASSERT_TRUE(m_errors.isEmpty()) << m_errors.join("; ").toStdString();
    engine::WorkArea* company = m_session.findAlias("COMPANY");
    ASSERT_NE(company, nullptr);
    struct Case {
        std::uint32_t recno;
        bool pricesEof;
        const char* priceCompany;
        bool sectorsEof;
        const char* sector;
    };
    const Case cases[] = {
        {1, false, "000001", false, "Energy"},  // a match at each level
        {2, true, "", true, ""},                // no price row: both children at end of file
        {3, false, "000003", true, ""},         // a price row whose sector has no description
        {1, false, "000001", false, "Energy"},  // back again
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(company->go(c.recno).ok());
        SCOPED_TRACE(c.recno);
        EXPECT_EQ(m_session.findAlias("CURPRICES")->eof(), c.pricesEof);
        EXPECT_EQ(m_session.findAlias("CURSECTORS")->eof(), c.sectorsEof);
        EXPECT_EQ(trimmed("CURPRICES", "COMPANY_ID"), c.priceCompany);
        EXPECT_EQ(trimmed("CURSECTORS", "DESCRIP"), c.sector) << "empty fields at end of file";
    }
    env->CloseTables();
}

// Each failing statement of the opening reaches the environment's Error; with Continue the
// opening goes on with what can be opened.
TEST_F(DataEnvironmentTest, AMissingTableOrTagGoesToTheErrorRouting) {
    auto env = create("envBroken");
    ASSERT_NE(env, nullptr);
    env->OpenTables();
    ASSERT_EQ(m_errors.size(), 3) << m_errors.join("; ").toStdString();
    EXPECT_EQ(m_errors[0], "Dataenvironment OpenTables 1");
    EXPECT_TRUE(m_messages[0].contains("nosuchtable")) << m_messages[0].toStdString();
    EXPECT_EQ(m_errors[1], "Dataenvironment OpenTables 1683");
    EXPECT_EQ(m_errors[2], "Dataenvironment OpenTables 13") << "the relation's child is not open";
    EXPECT_TRUE(m_messages[2].contains("CURPRICES", Qt::CaseInsensitive));
    EXPECT_NE(m_session.findAlias("COMPANY"), nullptr);
    EXPECT_NE(m_session.findAlias("SECTORS"), nullptr) << "opened, in record order";
    env->CloseTables();
    EXPECT_TRUE(m_session.usedAreas().empty());
}

TEST_F(DataEnvironmentTest, DatabaseCursorOpensTheTableTheContainerNames) {
    fs::create_directories(m_dir / "data");
    fs::rename(m_dir / "prices.dbf", m_dir / "data" / "PRICES.DBF");
    fs::rename(m_dir / "prices.cdx", m_dir / "data" / "PRICES.CDX");
    ASSERT_TRUE(writeContainer((m_dir / "market.dbc").string(),
                               {{"Companies", "company.dbf"}, {"Quotes", "data\\prices.dbf"}})
                    .ok());
    auto env = create("envDatabase");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(names(env->aCursors()), QStringList{"quotes"});
    env->OpenTables();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join("; ").toStdString();
    EXPECT_EQ(field("QUOTES", "COMPANY_ID"), "000003");
    env->CloseTables();

    auto tables = readContainer((m_dir / "market").string());
    ASSERT_TRUE(tables.ok());
    ASSERT_EQ(tables->size(), 2u);
    EXPECT_EQ((*tables)[0].name, "Companies");
    EXPECT_EQ((*tables)[1].path, "data\\prices.dbf");
}

TEST_F(DataEnvironmentTest, AContainerThatCannotBeReadIsNamedInTheError) {
    struct Case {
        const char* setup;  // what market.dbc is
        int number;
        const char* named;
    };
    const Case cases[] = {
        {"missing", 1, "market.dbc"},
        {"garbage", 15, "market.dbc"},
        {"other tables", 1, "Quotes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        m_errors.clear();
        m_messages.clear();
        fs::remove(m_dir / "market.dbc");
        fs::remove(m_dir / "market.dct");
        if (std::string(c.setup) == "garbage") {
            std::ofstream(m_dir / "market.dbc") << "this is not a table";
        } else if (std::string(c.setup) == "other tables") {
            ASSERT_TRUE(
                writeContainer((m_dir / "market.dbc").string(), {{"Others", "x.dbf"}}).ok());
        }
        auto env = create("envDatabase");
        ASSERT_NE(env, nullptr);
        env->OpenTables();
        ASSERT_EQ(m_errors.size(), 1);
        EXPECT_EQ(m_errors[0], QStringLiteral("Dataenvironment OpenTables %1").arg(c.number));
        EXPECT_TRUE(m_messages[0].contains(c.named)) << m_messages[0].toStdString();
        EXPECT_TRUE(m_session.usedAreas().empty());
    }
}

TEST_F(DataEnvironmentTest, SessionObjectHasFourDigitYears) {
    std::unique_ptr<QObject> session(framework::createObject("qelSession"));
    auto* s = qobject_cast<data::Session*>(session.get());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->workspace().settings().century);
    EXPECT_FALSE(s->workspace().settings().exclusive);
}

}  // namespace
}  // namespace data

#include "data_environment_test.moc"
