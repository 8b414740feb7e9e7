// The weekly date, "Load predefined data" with the loader vy_load, and the custom-field
// calculation, on a sample installation.
#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <string>

#include "engine/base/date.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/qelcustom.h"
#include "framework/test_application.h"
#include "installation_fixture.h"
#include "statements/routine.h"
#include "utility/core/custom_fields.h"
#include "utility/core/predefined_data.h"
#include "utility/core/text.h"
#include "utility/core/weekly_date.h"

namespace kestest {
namespace {

namespace fs = std::filesystem;

// A stand-in of the custom-field calculator window: records how it was created and used.
struct CalculatorLog {
    bool refuse = false;
    QStringList calls;
};
CalculatorLog& calculatorLog() {
    static CalculatorLog log;
    return log;
}

class StandInCalculator : public framework::qelcustom {
    Q_OBJECT

public:
    bool Init(const QVariantList& args) override {
        calculatorLog().calls << QStringLiteral("Init ") + args.value(0).toString();
        return !calculatorLog().refuse;
    }
    Q_INVOKABLE void Show() { calculatorLog().calls << QStringLiteral("Show"); }
    ~StandInCalculator() override { calculatorLog().calls << QStringLiteral("released"); }
};

class OperationsTest : public InstallationTest {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        InstallationTest::SetUp();
        static framework::ClassRegistrar<StandInCalculator> registrar("KestrineBaseClass",
                                                                      "CalculateCustomFields");
        calculatorLog() = {};
    }

    // Runs OPERATION with a routine; answers the errors that reached its handler.
    template <typename F>
    std::vector<int> run(F&& operation) {
        std::vector<int> errors;
        errors::Routine r(
            QStringLiteral("mainform.Operation"), QStringLiteral("Operation"),
            [&](int n, const QString&, int) { errors.push_back(n); }, this);
        operation(r);
        return errors;
    }

    std::int32_t weekdate() {
        engine::Session session;
        auto area = session.use(path("dbfs/SETUP.DBF"));
        EXPECT_TRUE(area.ok());
        if (!area.ok()) return -1;
        EXPECT_TRUE((*area)->goTop().ok());
        return (*area)->table().value("WEEKDATE")->asJulian();
    }

    // The trimmed values of FIELD in user table TABLE, deleted rows left out.
    std::vector<std::string> column(const std::string& table, const char* field) {
        std::vector<std::string> out;
        engine::Session session;
        auto area = session.use(path("user/" + table + ".DBF"));
        EXPECT_TRUE(area.ok()) << table;
        if (!area.ok()) return out;
        engine::Table& t = (*area)->table();
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            EXPECT_TRUE(t.goTo(r).ok());
            if (!t.isDeleted()) out.emplace_back(utility::trimmed(t.value(field)->text));
        }
        return out;
    }

    void installLoader() {
        fs::copy_file(fs::path(KES_BIN_DIR) / "vy_load", path("vy_load"),
                      fs::copy_options::overwrite_existing);
    }
    // A loader that does nothing but answer STATUS.
    void fakeLoader(int status) {
        const std::string file = path("vy_load");
        {
            std::FILE* f = std::fopen(file.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "#!/bin/sh\nexit %d\n", status);
            std::fclose(f);
        }
        fs::permissions(file, fs::perms::owner_all);
    }
};

TEST_F(OperationsTest, TheWeeklyDateIsStoredOnlyForAValidWord) {
    const std::int32_t before = weekdate();
    ASSERT_EQ(before, engine::julianDay(2026, 12, 18));
    struct Case {
        QVariant word;
        std::int32_t stored;  // 0: unchanged
    };
    const Case cases[] = {
        {QStringLiteral("20261225"), engine::julianDay(2026, 12, 25)},
        {QStringLiteral("20240229"), engine::julianDay(2024, 2, 29)},
        {QStringLiteral("20260230"), 0},  // 30 February
        {QStringLiteral("20250229"), 0},
        // Every fourth year passes the utilities' check; 1900 was no leap year all the same.
        {QStringLiteral("19000229"), 0},
        {QStringLiteral("20261301"), 0},
        {QStringLiteral("abcdefgh"), 0},
        {QStringLiteral(""), 0},
        {QVariant(), 0},  // -w without a word
    };
    std::int32_t expected = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word.isNull() ? std::string("NULL") : c.word.toString().toStdString());
        // A table left open by an earlier operation is closed first.
        ASSERT_TRUE(m_ws->open("PRTFLIO").ok());
        EXPECT_TRUE(
            run([&](errors::Routine& r) { utility::SetWeeklyDate(*m_ws, r, c.word); }).empty());
        if (c.stored) expected = c.stored;
        EXPECT_EQ(weekdate(), expected);
        EXPECT_TRUE(m_session->usedAreas().empty());
        EXPECT_TRUE(m_messages->boxes().isEmpty());
    }
}

TEST_F(OperationsTest, LoadingRunsTheLoaderThenOffersTheRecalculation) {
    installLoader();
    const std::size_t portfolios = column("PRTFLIO", "PFID").size();
    m_messages->answer(platform::Answer::Yes);
    EXPECT_TRUE(run([&](errors::Routine& r) {
                    utility::LoadPredefinedData(*m_ws, r, [&] {
                        errors::Routine inner(
                            QStringLiteral("mainform.CalculateCustomFields"),
                            QStringLiteral("CalculateCustomFields"),
                            [](int, const QString&, int) {}, this);
                        utility::CalculateCustomFields(inner);
                    });
                }).empty());
    ASSERT_EQ(m_messages->boxes().size(), 1);
    const platform::MessageBoxRequest box = m_messages->boxes()[0];
    EXPECT_EQ(box.text, QStringLiteral("It is strongly suggested that you recalculate your custom "
                                       "fields at this time. Would you like to do so?"));
    EXPECT_EQ(box.buttons, platform::Buttons::YesNo);
    EXPECT_EQ(box.icon, platform::Icon::Question);
    EXPECT_EQ(box.title, QStringLiteral("Kestrine Utilities"));
    EXPECT_EQ(calculatorLog().calls, (QStringList{"Init ALL", "Show", "released"}));

    // The predefined set is in the user tables, with their indexes up to date.
    std::vector<std::string> ids = column("PRTFLIO", "PFID");
    EXPECT_EQ(ids.size(), portfolios + 2);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "QVPF01"), 1);
    std::vector<std::string> entries = column("PFCOMP", "PFID");
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "QVPF02"), 5);
    EXPECT_EQ(column("SCRNHD", "SCRNID").back(), "QVSC02");
    EXPECT_EQ(column("USRPTS", "VIEWNO").back(), "QVVW02");
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});

    // A second load finds the set there and adds nothing; No leaves the fields alone.
    m_messages->clear();
    m_messages->answer(platform::Answer::No);
    calculatorLog().calls.clear();
    EXPECT_TRUE(run([&](errors::Routine& r) {
                    utility::LoadPredefinedData(*m_ws, r, [] { calculatorLog().calls << "calc"; });
                }).empty());
    EXPECT_EQ(m_messages->boxes().size(), 1);
    EXPECT_TRUE(calculatorLog().calls.isEmpty());
    EXPECT_EQ(column("PRTFLIO", "PFID").size(), portfolios + 2);
}

TEST_F(OperationsTest, ALoaderThatIsMissingOrFailsReachesTheErrorHandlerAndNothingIsOffered) {
    struct Case {
        const char* label;
        int status;  // -1: no loader at all
    };
    for (const Case c : {Case{"missing", -1}, Case{"fails", 3}}) {
        SCOPED_TRACE(c.label);
        std::error_code ec;
        fs::remove(path("vy_load"), ec);
        if (c.status >= 0) fakeLoader(c.status);
        m_messages->clear();
        bool calculated = false;
        EXPECT_EQ(run([&](errors::Routine& r) {
                      utility::LoadPredefinedData(*m_ws, r, [&] { calculated = true; });
                  }),
                  std::vector<int>{engine::err::kRunFailed});
        EXPECT_TRUE(m_messages->boxes().isEmpty());
        EXPECT_FALSE(calculated);
    }
    // The real loader answers 1 when the installation has no user directory.
    installLoader();
    fs::rename(path("user"), path("elsewhere"));
    const engine::Status failed = utility::runLoader(m_home);
    EXPECT_EQ(failed.number(), engine::err::kRunFailed);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message.find("ended with status 1"), std::string::npos)
        << failed.error().message;
    fs::rename(path("elsewhere"), path("user"));
    // The loader is looked for in the home directory only, whatever the search path holds.
    EXPECT_NE(utility::runLoader(path("user")).number(), 0);
}

TEST_F(OperationsTest, ACalculatorThatRefusesCreationEndsTheOperationQuietly) {
    calculatorLog().refuse = true;
    EXPECT_TRUE(run([&](errors::Routine& r) { utility::CalculateCustomFields(r); }).empty());
    EXPECT_EQ(calculatorLog().calls, (QStringList{"Init ALL", "released"}));
    EXPECT_TRUE(m_messages->boxes().isEmpty());
}

}  // namespace
}  // namespace kestest

#include "weekly_and_load_test.moc"
