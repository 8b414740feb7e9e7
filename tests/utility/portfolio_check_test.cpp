// "Check portfolios" on a sample installation whose portfolio entries each case sets: the
// messages and their plural rules, the printer question, the report read back from its PDF, and
// what is removed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/run_status.h"
#include "framework/test_application.h"
#include "installation_fixture.h"
#include "platform/print_system.h"
#include "statements/routine.h"
#include "utility/core/check_portfolios.h"
#include "utility/core/text.h"

namespace kestest {
namespace {

using platform::Answer;
using platform::Buttons;
using platform::DefaultButton;
using platform::Icon;

struct Entry {
    std::string pfid, ticker, companyId;
};

// One expected message box: its text and its type (buttons + icon + default button).
struct Box {
    QString text;
    Buttons buttons;
    Icon icon;
    DefaultButton defaultButton = DefaultButton::First;
};

const QString kRemoveQuestion =
    "Would you like to remove from your portfolios the issues not tracked in this edition of "
    "Kestrine?\r\rIf you select Yes, they will be removed.\r\rIf you select No and attempt to use "
    "one of the affected portfolios in a notebook, these tickers will appear as blank entries in "
    "the notebook and may affect screening results. However, you will be able to return to this "
    "utility and print its report, in case you did not print it before.";
const Box kRemove{kRemoveQuestion, Buttons::YesNo, Icon::Question, DefaultButton::Second};
const Box kRemoved{"Untracked issues in your porfolios have been removed.", Buttons::Ok,
                   Icon::Information};
const Box kNotRemoved{"Untracked issues in your porfolios have not been removed.", Buttons::Ok,
                      Icon::Information};

class PortfolioCheckTest : public InstallationTest {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        InstallationTest::SetUp();
        m_printers = new platform::ScriptedPrintSystem;
        m_pdf = path("tallyrep.pdf");
        m_printers->setOutputFile(QString::fromStdString(m_pdf));
        m_previousPrinters =
            platform::setPrintSystem(std::unique_ptr<platform::PrintSystem>(m_printers));
    }
    void TearDown() override {
        platform::setPrintSystem(std::move(m_previousPrinters));
        InstallationTest::TearDown();
    }

    // PFCOMP holds exactly ENTRIES (the workspace's tables are closed first).
    void setEntries(const std::vector<Entry>& entries) {
        ASSERT_TRUE(m_session->closeAll().ok());
        engine::Session session;
        engine::UseOptions use;
        use.exclusive = 1;
        auto area = session.use(path("user/PFCOMP.DBF"), use);
        ASSERT_TRUE(area.ok()) << area.error().message;
        engine::Table& t = (*area)->table();
        ASSERT_TRUE(t.zap().ok());
        for (const Entry& e : entries) {
            ASSERT_TRUE(t.appendBlank().ok());
            ASSERT_TRUE(t.setValue("PFID", engine::Value::character(e.pfid)).ok());
            ASSERT_TRUE(t.setValue("TICKER", engine::Value::character(e.ticker)).ok());
            ASSERT_TRUE(t.setValue("COMPANY_ID", engine::Value::character(e.companyId)).ok());
        }
        ASSERT_TRUE(session.closeAll().ok());
    }

    // The tickers of PFCOMP's rows, "-" before the deleted ones.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        engine::Session session;
        auto area = session.use(path("user/PFCOMP.DBF"));
        EXPECT_TRUE(area.ok());
        if (!area.ok()) return out;
        engine::Table& t = (*area)->table();
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            EXPECT_TRUE(t.goTo(r).ok());
            std::string ticker(utility::trimmed(t.value("TICKER")->text));
            out.push_back((t.isDeleted() ? "-" : "") + ticker);
        }
        return out;
    }

    // Runs the check; answers the errors that reached the routine's handler.
    std::vector<int> check() {
        std::vector<int> errors;
        errors::Routine r(
            QStringLiteral("mainform.CheckPortfolios"), QStringLiteral("CheckPortfolios"),
            [&](int n, const QString&, int) { errors.push_back(n); }, this);
        utility::CheckPortfolios(*m_ws, r);
        return errors;
    }

    void expectBoxes(const std::vector<Box>& want) {
        const QList<platform::MessageBoxRequest> got = m_messages->boxes();
        ASSERT_EQ(got.size(), static_cast<qsizetype>(want.size()));
        for (std::size_t i = 0; i < want.size(); ++i) {
            const platform::MessageBoxRequest& b = got[static_cast<qsizetype>(i)];
            SCOPED_TRACE("box " + std::to_string(i + 1));
            EXPECT_EQ(b.text, want[i].text);
            EXPECT_EQ(b.title, QStringLiteral("Kestrine Utilities"));
            EXPECT_EQ(b.buttons, want[i].buttons);
            EXPECT_EQ(b.icon, want[i].icon);
            EXPECT_EQ(b.defaultButton, want[i].defaultButton);
        }
        EXPECT_EQ(m_messages->unexpected(), 0);
    }

    // The report's text as pdftotext reads it, line by line with runs of blanks made one.
    std::vector<std::string> reportLines() {
        QProcess p;
        p.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), QString::fromStdString(m_pdf), QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        std::vector<std::string> out;
        for (QString line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
            line = line.simplified();
            if (!line.isEmpty()) out.push_back(line.toStdString());
        }
        return out;
    }

    platform::ScriptedPrintSystem* m_printers = nullptr;
    std::unique_ptr<platform::PrintSystem> m_previousPrinters;
    std::string m_pdf;
};

// The sample's portfolios: PF0001 "Growth picks", PF0002 "Income", PF0003 "Watch list",
// PF0004 "Retirement", PF0005 "Small caps"; tracked companies are 000001 ... 000060.
TEST_F(PortfolioCheckTest, CountsOffersTheReportAndRemovesAsAnswered) {
    struct Case {
        const char* label;
        std::vector<Entry> entries;
        bool printer;
        std::vector<Answer> answers;
        std::vector<Box> boxes;
        std::vector<std::string> after;
    };
    const QString one = "1 issue in your portfolios is not tracked in this edition of Kestrine. ";
    const QString two = "2 issues in your portfolios are not tracked in this edition of Kestrine. ";
    const QString offerOne =
        "\r\rWould you like a report of its ticker and the portfolios in "
        "which they were found?";
    const QString offerTwo =
        "\r\rWould you like a report of their tickers and the portfolios in "
        "which they were found?";
    const Case cases[] = {
        {"one untracked entry, printer, no report, removed",
         {{"PF0001", "AAA", "000001"}, {"PF0002", "OLD1", "900001"}},
         true,
         {Answer::No, Answer::Yes},
         {{one + offerOne, Buttons::YesNo, Icon::Question}, kRemove, kRemoved},
         {"AAA", "-OLD1"}},
        {"two untracked entries, no printer, kept",
         {{"PF0001", "OLD1", "900001"}, {"PF0003", "OLD2", "900002"}, {"PF0003", "BBB", "000002"}},
         false,
         {Answer::Ok, Answer::No},
         {{two, Buttons::Ok, Icon::Exclamation}, kRemove, kNotRemoved},
         {"OLD1", "OLD2", "BBB"}},
        {"one company in two portfolios counts twice and goes from both",
         {{"PF0004", "GONE", "900009"}, {"PF0005", "GONE", "900009"}, {"PF0005", "CCC", "000003"}},
         true,
         {Answer::No, Answer::Yes},
         {{two + offerTwo, Buttons::YesNo, Icon::Question}, kRemove, kRemoved},
         {"-GONE", "-GONE", "CCC"}},
        {"every entry tracked",
         {{"PF0001", "AAA", "000001"}},
         true,
         {},
         {{"All issues listed in your portfolios are being tracked in the current edition of "
           "Kestrine.",
           Buttons::Ok, Icon::Information}},
         {"AAA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setEntries(c.entries);
        m_messages->clear();
        m_printers->setPrinters(c.printer ? QStringList{QStringLiteral("Office")} : QStringList{});
        for (Answer a : c.answers) m_messages->answer(a);
        EXPECT_TRUE(check().empty());
        expectBoxes(c.boxes);
        EXPECT_EQ(entries(), c.after);
        EXPECT_EQ(m_printers->dialogs(), 0);
    }
}

TEST_F(PortfolioCheckTest, NoLeavesPortfoliosAsTheyWereAndTheNextCheckFindsTheSame) {
    setEntries({{"PF0002", "OLD1", "900001"}, {"PF0002", "KEEP", "000004"}});
    m_printers->setPrinters({});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        m_messages->clear();
        m_messages->answer(Answer::Ok);
        m_messages->answer(Answer::No);
        EXPECT_TRUE(check().empty());
        expectBoxes({{"1 issue in your portfolios is not tracked in this edition of Kestrine. ",
                      Buttons::Ok, Icon::Exclamation},
                     kRemove,
                     kNotRemoved});
        EXPECT_EQ(entries(), (std::vector<std::string>{"OLD1", "KEEP"}));
    }
    // The result stays open in the workspace, one row per untracked entry.
    engine::WorkArea* company = m_session->findAlias("COMPANY");
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->table().recordCount(), 1u);
    for (const char* open : {"PFCOMP", "PRTFLIO", "VY_CI"}) {
        EXPECT_NE(m_session->findAlias(open), nullptr) << open;
    }
}

TEST_F(PortfolioCheckTest, TheReportListsEveryEntryByPortfolioThenTicker) {
    setEntries({{"PF0005", "ZED", "900007"},
                {"PF0001", "OLD2", "900002"},
                {"PF0005", "ABC", "900008"},
                {"PF0001", "AAA", "000001"},
                {"PF0004", "OLD1", "900001"}});
    m_printers->setPrinters({QStringLiteral("Office"), QStringLiteral("Laser")});
    m_messages->answer(Answer::Yes);  // the report
    m_messages->answer(Answer::No);   // keep the entries
    EXPECT_TRUE(check().empty());
    EXPECT_EQ(m_printers->dialogs(), 1);
    EXPECT_EQ(m_printers->lastTitle(), QStringLiteral("Kestrine Utilities"));
    ASSERT_TRUE(QFile::exists(QString::fromStdString(m_pdf)));
    const std::vector<std::string> lines = reportLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Issues not tracked in this edition of Kestrine");
    // The sample's SETUP: monthly data of 30 November 2026, weekly data of 18 December 2026.
    EXPECT_EQ(lines[1], "Monthly data: 11/30/2026 Weekly data: 12/18/2026");
    EXPECT_EQ(lines[2], "Portfolio Ticker Company");
    const std::vector<std::string> rows(lines.begin() + 3, lines.begin() + 7);
    EXPECT_EQ(rows, (std::vector<std::string>{"Growth picks OLD2 900002", "Retirement OLD1 900001",
                                              "Small caps ABC 900008", "Small caps ZED 900007"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "4 entries"), lines.end());
    // SETUP was opened for the report and stays open with the rest.
    EXPECT_NE(m_session->findAlias("SETUP"), nullptr);
    EXPECT_EQ(entries().size(), 5u);
}

TEST_F(PortfolioCheckTest, ALongReportGoesOnOverPagesWithEveryEntryOnce) {
    std::vector<Entry> many;
    for (int i = 0; i < 130; ++i) {
        char ticker[8];
        std::snprintf(ticker, sizeof ticker, "T%03d", i);
        char id[8];
        std::snprintf(id, sizeof id, "9%05d", i);
        many.push_back({i % 2 ? "PF0002" : "PF0003", ticker, id});
    }
    setEntries(many);
    m_printers->setPrinters({QStringLiteral("Office")});
    m_messages->answer(Answer::Yes);
    m_messages->answer(Answer::No);
    EXPECT_TRUE(check().empty());
    const std::vector<std::string> lines = reportLines();
    int headings = 0;
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        if (line == "Portfolio Ticker Company") ++headings;
        if (line.rfind("Income T", 0) == 0 || line.rfind("Watch list T", 0) == 0) {
            rows.push_back(line);
        }
    }
    ASSERT_EQ(rows.size(), 130u);
    // Income (PF0002) first, then Watch list, each by ticker.
    EXPECT_EQ(rows.front(), "Income T001 900001");
    EXPECT_EQ(rows[64], "Income T129 900129");
    EXPECT_EQ(rows[65], "Watch list T000 900000");
    EXPECT_EQ(rows.back(), "Watch list T128 900128");
    EXPECT_GE(headings, 3);  // every page starts with the column heading
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Page " + std::to_string(headings)),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "130 entries"), lines.end());
}

TEST_F(PortfolioCheckTest, ACancelledPrintDialogPrintsNothingAndTheCheckGoesOn) {
    setEntries({{"PF0001", "OLD1", "900001"}});
    m_printers->setPrinters({QStringLiteral("Office")});
    m_printers->answer(false);
    m_messages->answer(Answer::Yes);
    m_messages->answer(Answer::Yes);
    framework::resetRunStatus();
    EXPECT_TRUE(check().empty());
    // The report asked for was not printed (a batch run without a display the same way).
    EXPECT_TRUE(framework::operationFailedNoted());
    EXPECT_EQ(m_printers->dialogs(), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_pdf)));
    ASSERT_EQ(m_messages->boxes().size(), 3);
    EXPECT_EQ(m_messages->boxes()[2].text, kRemoved.text);
    EXPECT_EQ(entries(), (std::vector<std::string>{"-OLD1"}));
}

TEST_F(PortfolioCheckTest, ATableThatCannotBeOpenedReachesTheErrorHandler) {
    setEntries({{"PF0001", "OLD1", "900001"}});
    QDir(QString::fromStdString(path("static")))
        .rename(QStringLiteral("VY_CI.DBF"), QStringLiteral("VY_CI.OLD"));
    const std::vector<int> errors = check();
    // USE VY_CI fails (file not found); going on, the query finds no VY_CI (alias not found).
    EXPECT_EQ(errors, (std::vector<int>{engine::err::kFileNotFound, engine::err::kAliasNotFound}));
    EXPECT_TRUE(m_messages->boxes().isEmpty());
    EXPECT_EQ(entries(), (std::vector<std::string>{"OLD1"}));
}

}  // namespace
}  // namespace kestest
