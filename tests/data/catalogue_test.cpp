// The named environments of the catalogue on a sample installation: what each opens, how the
// relations position the company tables and the code tables, and what a form does when a table
// or tag of its environment cannot be opened.
#include "data/catalogue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <filesystem>
#include <map>
#include <memory>

#include "data/data_environment.h"
#include "engine/index/index.h"
#include "engine/index/relation.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/test_application.h"
#include "framework/workspace_access.h"
#include "sample/directories.h"
#include "sample/scratch_installation.h"
#include "statements/error_hook.h"
#include "statements/resolution.h"
#include "statements/routine.h"
#include "statements/runtime.h"
#include "ui/qelform.h"

namespace {

namespace fs = std::filesystem;
using engine::WorkArea;

constexpr int kCompanies = 150;

const std::string& templateInstallation() {
    sample::InstallationOptions options;
    options.companies = kCompanies;
    options.seed = 3;
    return sample::scratchInstallation("kes_data_template", options, [](const engine::Status& s) {
        ADD_FAILURE() << "sample installation: " << s.error().message;
    });
}

// The nineteen company tables that hang from the custom field values.
const char* const kCompanyTables[] = {"VY_BSA",  "VY_BSQ",  "VY_CFA",  "VY_CFQ",  "VY_CI",
                                      "VY_EE",   "VY_GR",   "VY_ISA",  "VY_ISQ",  "VY_MLT",
                                      "VY_PERC", "VY_PSD",  "VY_PSDA", "VY_PSDC", "VY_PSDH",
                                      "VY_PSDL", "VY_PSDV", "VY_RAT",  "VY_VAL"};

std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        errors::runtime().resetForTest();
        // The settings of a form's private workspace, where environments are opened.
        m_session.settings().exact = true;
        m_session.settings().deleted = true;
        m_home = sample::copyInstallation(
            templateInstallation(),
            std::string("kes_data_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_type.setHome(m_home);
        framework::setGlobalObject(framework::kOAppType, &m_type);
        errors::runtime().replaceErrorHook(errors::ErrorHook(
            "hook", errors::ErrorHook::Kind::Function, [this](const errors::ErrorHook::Call& c) {
                m_errors << QStringLiteral("%1 %2 %3").arg(c.method).arg(c.number).arg(c.message);
                return QVariant(m_answer);
            }));
    }
    void TearDown() override {
        m_environment.reset();
        (void)m_session.closeAll();
        framework::releaseGlobal(framework::kOAppType);
        errors::runtime().resetForTest();
        std::error_code ec;
        fs::remove_all(m_home, ec);
    }

    // Creates environment NAME and opens it in the test's workspace.
    data::qelDataEnvironment* open(const QString& name) {
        framework::WorkspaceScope scope(m_session);
        m_environment.reset(qobject_cast<data::qelDataEnvironment*>(framework::createObject(name)));
        if (m_environment) m_environment->OpenTables();
        return m_environment.get();
    }
    WorkArea& area(const char* alias) {
        WorkArea* a = m_session.findAlias(alias);
        if (!a) {
            ADD_FAILURE() << alias << " is not open";
            return m_session.area(engine::Session::kMaxAreas);
        }
        return *a;
    }
    std::string field(const char* alias, const char* name) {
        WorkArea& a = area(alias);
        if (!a.used()) return "<not open>";
        auto v = a.table().value(name);
        return v.ok() ? trim(v->text) : "<" + v.error().message + ">";
    }
    // Moves Vy_udf to company INDEX.
    void moveToCompany(int index) {
        ASSERT_TRUE(
            engine::index::seek(area("VY_UDF"), engine::Value::character(sample::companyId(index)))
                .ok());
        ASSERT_TRUE(area("VY_UDF").found()) << sample::companyId(index);
    }
    QStringList cursorNames() const {
        QStringList out;
        for (const QPointer<QObject>& c : m_environment->aCursors()) out << c->objectName();
        return out;
    }

    std::string m_home;
    sample::AppDirectories m_type;
    engine::Session m_session;
    std::unique_ptr<data::qelDataEnvironment> m_environment;
    QStringList m_errors;
    QString m_answer = errors::ccMSG_CONTINUE;
};

TEST_F(CatalogueTest, EachNamedEnvironmentOpensOnTheSampleInstallation) {
    // Cursors and relations of each environment, its base's included.
    const std::map<QString, std::pair<int, int>> sizes = {
        {"envNumeric", {20, 19}},       {"envCalculateCustom", {23, 19}},
        {"envFullDataSet", {26, 24}},   {"envFullDisplaySet", {32, 29}},
        {"envIndMeds", {23, 19}},       {"envStatSumActive", {24, 19}},
        {"envStatSumAll", {3, 0}},      {"envViewReport", {36, 29}},
        {"envNotebook", {38, 29}},      {"envFindCompany", {1, 0}},
        {"envUserDataDialogs", {9, 0}},
    };
    ASSERT_EQ(data::namedEnvironments().size(), static_cast<qsizetype>(sizes.size()));
    for (const QString& name : data::namedEnvironments()) {
        SCOPED_TRACE(name.toStdString());
        m_errors.clear();
        data::qelDataEnvironment* env = open(name);
        ASSERT_NE(env, nullptr);
        EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join("\n").toStdString();
        const auto [cursors, relations] = sizes.at(name);
        EXPECT_EQ(env->aCursors().size(), cursors);
        EXPECT_EQ(env->lAnyRelations() ? env->aRelations().size() : 0, relations);
        EXPECT_EQ(static_cast<int>(m_session.usedAreas().size()), cursors);
        for (const QPointer<QObject>& c : env->aCursors()) {
            const QString alias = qobject_cast<data::Cursor*>(c.data())->effectiveAlias();
            EXPECT_NE(m_session.findAlias(alias.toStdString()), nullptr) << alias.toStdString();
        }
        env->CloseTables();
        EXPECT_TRUE(m_session.usedAreas().empty());
    }
}

TEST_F(CatalogueTest, MembersComeInDeclarationOrderBaseFirst) {
    ASSERT_NE(open("envFullDisplaySet"), nullptr);
    const QStringList names = cursorNames();
    ASSERT_EQ(names.size(), 32);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"Vy_bsa", "Vy_bsq", "vy_cfa"}));
    EXPECT_EQ(names.mid(20, 6),
              (QStringList{"drps", "Vy_avg", "Vy_date", "Vy_mgavg", "Vy_mgav2", "Vy_psdd"}));
    EXPECT_EQ(names.mid(26),
              (QStringList{"setup", "Vy_dow", "Vy_sp", "Vy_exchg", "Vy_mgdsc", "mgdsc_2"}));
    QStringList relations;
    for (const QPointer<QObject>& r : m_environment->aRelations()) relations << r->objectName();
    EXPECT_EQ(relations.first(), "relVy_bsa");
    EXPECT_EQ(relations.mid(19, 5),
              (QStringList{"relDrps", "relVy_date", "relVy_mgavg", "relVy_mgav2", "relVy_psdd"}));
    EXPECT_EQ(relations.last(), "relMgdsc_2");
    EXPECT_EQ(m_environment->aRelations()[19]->property("RelationalExpr").toString(),
              "vy_ci.ticker");
    EXPECT_EQ(m_environment->aRelations()[0]->property("RelationalExpr").toString(),
              "vy_udf.company_id");

    // Orders: the group's tag, a table's own tag, and none for setup.
    EXPECT_EQ(engine::index::orderName(area("VY_BSA")), "COMPANY_ID");
    EXPECT_EQ(engine::index::orderName(area("VY_AVG")), "FIELD_NAME");
    EXPECT_EQ(engine::index::orderName(area("SETUP")), "");
    EXPECT_EQ(engine::index::orderName(area("MGDSC_2")), "MG_CODE");
}

TEST_F(CatalogueTest, DirectoriesAreReadFromTheApplicationTypeAtCreation) {
    ASSERT_NE(open("envStatSumActive"), nullptr);
    const std::map<QString, std::string> directories = {{"Vy_bsa", "/static"},
                                                        {"Vy_gr", "/dbfs"},
                                                        {"datadict", "/datadict"},
                                                        {"usrpts", "/user"},
                                                        {"stdview", "/static"}};
    for (const QPointer<QObject>& c : m_environment->aCursors()) {
        const auto it = directories.find(c->objectName());
        if (it == directories.end()) continue;
        EXPECT_EQ(c->property("CursorSource").toString().toStdString(),
                  m_home + it->second + "\\" + c->property("cFile").toString().toStdString());
    }
    EXPECT_EQ(fs::path(area("STDVIEW").table().path()).parent_path().filename(), "static");

    // A later change of oAppType does not move an environment that exists already.
    m_type.cStaticDataPath = QStringLiteral("elsewhere");
    QObject* vyBsa = m_environment->aCursors()[0];
    EXPECT_TRUE(vyBsa->property("CursorSource")
                    .toString()
                    .startsWith(QString::fromStdString(m_home + "/static")));
}

// The directories as the hard-disk installation gives them: relative to the product's home,
// which is the current directory.
TEST_F(CatalogueTest, RelativeDirectoriesOpenFromTheHomeDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(m_home);
    m_type.cStaticDataPath = QStringLiteral("static");
    m_type.cDynamicDataPath = QStringLiteral("dbfs");
    m_type.cUserDataPath = QStringLiteral("user");
    m_type.cDictionaryDataPath = QStringLiteral("datadict");
    data::qelDataEnvironment* env = open("envStatSumAll");
    fs::current_path(previous);
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join("\n").toStdString();
    EXPECT_EQ(env->aCursors()[0]->property("CursorSource").toString(), "dbfs\\Vy_avg");
    EXPECT_EQ(m_session.usedAreas().size(), 3u);
    EXPECT_EQ(fs::path(area("FILEMAST").table().path()).parent_path(),
              fs::canonical(m_home) / "datadict");
}

TEST_F(CatalogueTest, MovingTheCustomFieldValuesPositionsTheCompanyTables) {
    ASSERT_NE(open("envCalculateCustom"), nullptr);
    ASSERT_TRUE(m_errors.isEmpty()) << m_errors.join("\n").toStdString();
    EXPECT_TRUE(engine::index::relations(area("VY_CI")).empty()) << "no code tables here";
    EXPECT_EQ(engine::index::relations(area("VY_UDF")).size(), 19u);

    int checkedMissing = 0;
    for (int index : {0, 7, kCompanies - 1, 3, 0}) {
        SCOPED_TRACE(index);
        moveToCompany(index);
        const std::string id = sample::companyId(index);
        for (const char* table : kCompanyTables) {
            const bool missing = sample::companyMissingFrom(table, index);
            EXPECT_EQ(area(table).eof(), missing) << table;
            EXPECT_EQ(field(table, "COMPANY_ID"), missing ? "" : id) << table;
        }
    }
    // A company missing from one table: that table at end of file with empty fields, the others
    // on the company.
    for (int index = 0; index < kCompanies; ++index) {
        if (!sample::companyMissingFrom("VY_EE", index)) continue;
        moveToCompany(index);
        EXPECT_TRUE(area("VY_EE").eof());
        EXPECT_EQ(field("VY_EE", "EPS_EST1"), "");
        EXPECT_EQ(field("VY_BSA", "COMPANY_ID"), sample::companyId(index));
        ++checkedMissing;
    }
    EXPECT_GT(checkedMissing, 0) << "the sample leaves some companies out of VY_EE";
}

TEST_F(CatalogueTest, TheCompanyRecordPositionsCodeAverageAndDescriptionTables) {
    ASSERT_NE(open("envFullDisplaySet"), nullptr);
    ASSERT_TRUE(m_errors.isEmpty()) << m_errors.join("\n").toStdString();
    int withSp = 0;
    int withoutSp = 0;
    int differentCodes = 0;
    for (int index = 0; index < kCompanies; ++index) {
        SCOPED_TRACE(index);
        moveToCompany(index);
        ASSERT_EQ(field("VY_CI", "COMPANY_ID"), sample::companyId(index));
        const std::string ind2 = field("VY_CI", "IND_2_DIG");
        const std::string ind3 = field("VY_CI", "IND_3_DIG");
        EXPECT_EQ(field("VY_MGAVG", "INDCODE"), ind2);
        EXPECT_EQ(field("VY_MGAV2", "INDCODE"), ind3);
        EXPECT_EQ(field("VY_EXCHG", "EXCHG_CODE"), field("VY_CI", "EXCHANGE"));
        const std::string dow = field("VY_CI", "DOW");
        EXPECT_EQ(area("VY_DOW").eof(), dow.empty());
        EXPECT_EQ(field("VY_DOW", "DOW_CODE"), dow);
        const std::string sp = field("VY_CI", "SP");
        EXPECT_EQ(area("VY_SP").eof(), sp.empty());
        EXPECT_EQ(field("VY_SP", "SP_CODE"), sp);
        (sp.empty() ? withoutSp : withSp)++;
        EXPECT_EQ(field("DRPS", "TICKER"), area("DRPS").eof() ? "" : field("VY_CI", "TICKER"));
        // Both aliases of Vy_mgdsc: the sector under its own, the group under mgdsc_2.
        EXPECT_EQ(field("VY_MGDSC", "MG_CODE"), ind2);
        EXPECT_EQ(field("MGDSC_2", "MG_CODE"), ind3);
        if (ind2 != ind3) {
            EXPECT_NE(area("VY_MGDSC").recno(), area("MGDSC_2").recno());
            EXPECT_NE(field("VY_MGDSC", "DESCRIP"), field("MGDSC_2", "DESCRIP"));
            ++differentCodes;
        }
    }
    EXPECT_GT(withSp, 0);
    EXPECT_GT(withoutSp, 0);
    EXPECT_GT(differentCodes, 0);
    EXPECT_EQ(&area("VY_MGDSC").table() == &area("MGDSC_2").table(), false);
    EXPECT_EQ(area("VY_MGDSC").table().path(), area("MGDSC_2").table().path());
}

// A form that attaches an environment whose table or tag is missing: the error reaches the hook
// through the form as an error of its data environment; Continue opens the form with the
// other tables, the close-form word releases it.
TEST_F(CatalogueTest, AMissingTableOrTagGoesThroughTheFormsErrorRouting) {
    fs::rename(m_home + "/static/VY_CI.DBF", m_home + "/static/VY_CI.OLD");
    struct Case {
        QString answer;
        bool formRemains;
    };
    for (const Case& c :
         {Case{errors::ccMSG_CONTINUE, true}, Case{errors::ccMSG_CLOSEFORM, false}}) {
        SCOPED_TRACE(c.answer.toStdString());
        m_errors.clear();
        m_answer = c.answer;
        QPointer<ui::qelform> form = new ui::qelform;
        form->setObjectName("frmFind");
        form->setProperty("lAttachDataEnvironment", true);
        form->setProperty("cDataEnvironment", "envFindCompany");
        {
            errors::Routine master = errors::Routine::master("VY_UTIL");
            master.run(1, "DO FORM frmFind", [&] { form->Init({}); });
        }
        ASSERT_EQ(m_errors.size(), 1);
        EXPECT_TRUE(m_errors[0].startsWith("frmFind.Dataenvironment.OpenTables 1 "))
            << m_errors[0].toStdString();
        EXPECT_TRUE(m_errors[0].contains("Vy_ci", Qt::CaseInsensitive));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(!form.isNull(), c.formRemains);
        if (form) {
            EXPECT_NE(form->oDataEnvironment(), nullptr);
            EXPECT_TRUE(form->workspace().usedAreas().empty());
            delete form.data();
        }
    }

    // A table without its controlling tag: the table opens in record order.
    {
        auto specs = engine::parseFieldList("COMPANY_ID C(6), TICKER C(6)");
        ASSERT_TRUE(specs.ok());
        auto t = engine::Table::create(m_home + "/static/VY_CI.DBF", *specs);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->close().ok());
    }
    m_errors.clear();
    m_answer = errors::ccMSG_CONTINUE;
    ui::qelform form;
    form.setObjectName("frmFind");
    form.setProperty("lAttachDataEnvironment", true);
    form.setProperty("cDataEnvironment", "envFindCompany");
    form.Init({});
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].startsWith("frmFind.Dataenvironment.OpenTables 1683 "))
        << m_errors[0].toStdString();
    ASSERT_EQ(form.workspace().usedAreas().size(), 1u);
    EXPECT_EQ(form.workspace().usedAreas()[0]->alias(), "VY_CI");
}

}  // namespace

#include "catalogue_test.moc"
