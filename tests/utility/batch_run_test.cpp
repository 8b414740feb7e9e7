// vy_util run without a display on a sample installation with the flags p, w, s and k: the
// operations run in their fixed order, their messages go to the console with the default
// answers, and the program ends.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>

#include "engine/base/date.h"
#include "engine/session/session.h"
#include "engine/table/table.h"
#include "installation_fixture.h"
#include "utility/core/text.h"

namespace kestest {
namespace {

namespace fs = std::filesystem;

class BatchRunTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        if (!fs::exists(fs::path(KES_BIN_DIR) / "vy_util")) GTEST_SKIP() << "no vy_util";
        fs::copy_file(fs::path(KES_BIN_DIR) / "vy_load", path("vy_load"),
                      fs::copy_options::overwrite_existing);
        ASSERT_TRUE(m_lockDir.isValid());
    }

    // Runs vy_util in the installation with ARGS; answers what it wrote to the console.
    QString run(const QStringList& args, int* exitCode) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("KESTRINE_REGISTRY"),
                   QString::fromStdString(path("registry.ini")));
        env.insert(QStringLiteral("KESTRINE_LOCK_DIR"), m_lockDir.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(m_home));
        process.start(QStringLiteral(KES_BIN_DIR "/vy_util"), args);
        EXPECT_TRUE(process.waitForFinished(60000)) << "vy_util did not end";
        if (process.state() != QProcess::NotRunning) process.kill();
        *exitCode = process.exitCode();
        return QString::fromLocal8Bit(process.readAllStandardError() +
                                      process.readAllStandardOutput());
    }

    std::int32_t weekdate() {
        engine::Session session;
        auto area = session.use(path("dbfs/SETUP.DBF"));
        EXPECT_TRUE(area.ok());
        return area.ok() ? (*area)->table().value("WEEKDATE")->asJulian() : -1;
    }
    // Rows of user table TABLE: all of them, and the deleted ones.
    std::pair<std::uint32_t, int> rows(const std::string& table) {
        engine::Session session;
        auto area = session.use(path("user/" + table + ".DBF"));
        EXPECT_TRUE(area.ok()) << table;
        if (!area.ok()) return {0, 0};
        engine::Table& t = (*area)->table();
        int deleted = 0;
        for (std::uint32_t r = 1; r <= t.recordCount(); ++r) {
            EXPECT_TRUE(t.goTo(r).ok());
            deleted += t.isDeleted() ? 1 : 0;
        }
        return {t.recordCount(), deleted};
    }

    QTemporaryDir m_lockDir;
};

TEST_F(BatchRunTest, PortfolioCheckWeeklyDateLoadAndCalculationRunHeadless) {
    (void)m_session->closeAll();
    const auto portfolios = rows("PRTFLIO");
    const auto entries = rows("PFCOMP");
    int code = -1;
    // The command line's order does not matter: w runs before p, p before s, s before k.
    const QString console = run({QStringLiteral("-kspw"), QStringLiteral("20261225")}, &code);
    EXPECT_EQ(code, 0) << console.toStdString();
    EXPECT_EQ(weekdate(), engine::julianDay(2026, 12, 25));

    // The check's messages, answered with their default buttons: nothing is removed.
    const qsizetype count = console.indexOf(
        QStringLiteral("Kestrine Utilities: 7 issues in your portfolios are not tracked in this "
                       "edition of Kestrine. "));
    const qsizetype kept = console.indexOf(QStringLiteral(
        "Kestrine Utilities: Untracked issues in your porfolios have not been removed. [OK]"));
    const qsizetype offer = console.indexOf(QStringLiteral(
        "It is strongly suggested that you recalculate your custom fields at this time. Would "
        "you like to do so? [Yes]"));
    EXPECT_GE(count, 0) << console.toStdString();
    EXPECT_GT(kept, count) << console.toStdString();
    EXPECT_GT(offer, kept) << console.toStdString();
    EXPECT_EQ(rows("PFCOMP").second, entries.second);

    // The loader ran from the home directory; the calculator does not exist in this program and
    // its creation fails quietly.
    EXPECT_EQ(rows("PRTFLIO").first, portfolios.first + 2);
    EXPECT_EQ(rows("PFCOMP").first, entries.first + 10);
    EXPECT_FALSE(console.contains(QStringLiteral("CalculateCustomFields")))
        << console.toStdString();
    EXPECT_FALSE(fs::exists(path("ERRORLOG.DBF"))) << console.toStdString();

    // -w without a word stores nothing.
    const QString again = run({QStringLiteral("-w")}, &code);
    EXPECT_EQ(code, 0) << again.toStdString();
    EXPECT_EQ(weekdate(), engine::julianDay(2026, 12, 25));
}

}  // namespace
}  // namespace kestest
