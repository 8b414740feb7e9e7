// vy_util as a scheduled run starts it: a separate process without a display, on a sample
// installation. What it prints to standard error and the exit status it ends with.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>

#include "engine/table/table.h"
#include "sample/installation.h"

namespace {

namespace fs = std::filesystem;

const QString kVyUtil = QStringLiteral(KES_BIN_DIR "/vy_util");

class VyUtilProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kVyUtil.toStdString())) GTEST_SKIP() << "vy_util not built";
        m_home = (fs::temp_directory_path() /
                  ("kes_vy_util_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                     .string();
        fs::remove_all(m_home);
        sample::InstallationOptions options;
        options.companies = 40;
        ASSERT_TRUE(sample::writeInstallation(m_home, options).ok());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_home, ec);
    }

    struct Run {
        int status = -1;
        QString err;
    };
    Run run(const QStringList& words) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTRINE_REGISTRY", QString::fromStdString(m_home + "/registry.ini"));
        env.insert("KESTRINE_LOCK_DIR", QString::fromStdString(m_home));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(m_home));
        p.start(kVyUtil, words);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "vy_util did not end";
        }
        Run r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
    std::string path(const std::string& rel) const { return m_home + "/" + rel; }

    std::string m_home;
};

TEST_F(VyUtilProcessTest, AReindexThatWorksEndsWithZeroAndSaysNothing) {
    fs::remove(path("static/VY_CI.CDX"));
    const Run r = run({"-i"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Qt's own notes aside, nothing of the program's is printed.
    EXPECT_FALSE(r.err.contains("Kestrine")) << r.err.toStdString();
    EXPECT_TRUE(fs::exists(path("static/VY_CI.CDX")));
}

// Qt's own options are taken by the toolkit before the command words are read: none of them
// starts an operation.
TEST_F(VyUtilProcessTest, QtsOwnOptionsRunNoOperation) {
    fs::remove(path("static/VY_CI.CDX"));
    for (const QStringList& words :
         {QStringList{"-session", "abc"}, QStringList{"-reverse"}, QStringList{"-style", "fusion"},
          QStringList{"-platform", "offscreen"}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        const Run r = run(words);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_FALSE(fs::exists(path("static/VY_CI.CDX"))) << "an operation ran";
        EXPECT_FALSE(r.err.contains("not available")) << r.err.toStdString();
    }
}

TEST_F(VyUtilProcessTest, ExitStatusTellsWhatWentWrong) {
    // A table another program holds: the reindex reports it and the run ends with 2.
    {
        engine::OpenMode shared;
        shared.exclusive = false;
        auto held = engine::Table::open(path("static/VY_SP.DBF"), shared);
        ASSERT_TRUE(held.ok());
        const Run r = run({"-i"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains("could not be opened exclusively")) << r.err.toStdString();
    }
    // Once the table is free again, an unattended pack of the user files runs through: status 0.
    {
        const Run r = run({"-u"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("not available")) << r.err.toStdString();
    }
}

// Without a display an error that would show the dialog is printed with the answer taken,
// which is Cancel: the operation ends, the error is logged, and the status is 2.
TEST_F(VyUtilProcessTest, AnUnattendedErrorIsPrintedAndCancelled) {
    fs::remove(path("datadict/RELATION.DBF"));
    fs::remove(path("datadict/RELATION.CDX"));
    fs::remove(path("static/VY_CI.CDX"));
    const Run r = run({"-i"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("error 1: File 'RELATION' does not exist.")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("mainform.Reindex")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("answered Cancel")) << r.err.toStdString();
    EXPECT_FALSE(fs::exists(path("static/VY_CI.CDX")));
    auto log = engine::Table::open(path("ERRORLOG.DBF"), {false, true});
    ASSERT_TRUE(log.ok());
    EXPECT_EQ((*log)->recordCount(), 1u);
}

}  // namespace
