// vy_util as a scheduled run starts it: a separate process without a display, on a sample
// installation. What it prints to standard error and the exit status it ends with.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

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
        // As a scheduled job starts it: no session of a desktop around it.
        env.remove("XDG_RUNTIME_DIR");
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
    // Nothing at all, the toolkit's own notes included.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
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

// Every file of the installation but the error log and the single-instance lock, by name, with
// its bytes.
std::map<std::string, std::string> allBytes(const std::string& home) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home)) {
        QString name = QString::fromStdString(e.path().filename().string()).toUpper();
        if (!e.is_regular_file() || name.startsWith("ERRORLOG.") || name.endsWith(".LOCK"))
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

// The names of the files that differ between BEFORE and AFTER.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : after) {
        auto it = before.find(name);
        if (it == before.end() || it->second != bytes) out.push_back(name);
    }
    for (const auto& [name, bytes] : before) {
        if (!after.count(name)) out.push_back(name);
    }
    return out;
}

TEST_F(VyUtilProcessTest, AVerifyRunNamesEveryProblemAndChangesNothing) {
    {
        const Run sound = run({"-c"});
        EXPECT_EQ(sound.status, 0) << sound.err.toStdString();
        EXPECT_TRUE(sound.err.isEmpty()) << sound.err.toStdString();
    }
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string line;  // the start of the line that must be printed
    };
    auto firstRow = [&](const char* table, const std::function<void(engine::Table&)>& change) {
        engine::OpenMode mode;
        mode.exclusive = true;
        auto t = engine::Table::open(path(table), mode);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->goTo(1).ok());
        change(**t);
        ASSERT_TRUE((*t)->flush().ok());
        ASSERT_TRUE((*t)->close().ok());
    };
    const std::vector<Case> cases = {
        {"an index file missing", [&] { fs::remove(path("user/PFNAMES.CDX")); },
         "PFCOMP, PFNAMES.CDX: the index file is missing"},
        {"a table cut short",
         [&] {
             fs::resize_file(path("user/SCRNDT.DBF"), fs::file_size(path("user/SCRNDT.DBF")) - 100);
         },
         "SCRNDT, SCRNDT.DBF: "},
        {"a definition that differs from its tag",
         [&] {
             // The first definition of a tag turned round in INDXMAST, its file left alone.
             engine::OpenMode mode;
             mode.exclusive = true;
             auto t = engine::Table::open(path("datadict/INDXMAST.DBF"), mode);
             ASSERT_TRUE(t.ok());
             for (std::uint32_t n = 1; n <= (*t)->recordCount(); ++n) {
                 ASSERT_TRUE((*t)->goTo(n).ok());
                 auto file = (*t)->value("FILE");
                 auto tag = (*t)->value("TAG");
                 if (!file || file->text.rfind("PRTFLIO", 0) != 0 || !tag ||
                     tag->text.find_first_not_of(' ') == std::string::npos)
                     continue;
                 auto descend = (*t)->value("DESCEND");
                 ASSERT_TRUE(descend.ok());
                 ASSERT_TRUE(
                     (*t)->setValue("DESCEND", engine::Value::logical(!descend->asBool())).ok());
                 break;
             }
             ASSERT_TRUE((*t)->close().ok());
         },
         "PRTFLIO, PRTFLIO.CDX: tag "},
        {"records the tags do not match",
         [&] {
             firstRow("user/UDFLDS.DBF", [](engine::Table& t) {
                 for (int i = 0; i < t.fieldCount(); ++i) {
                     if (t.fields()[static_cast<std::size_t>(i)].type == 'C') {
                         ASSERT_TRUE(t.setValue(i, engine::Value::character("ZZZZZZ")).ok());
                     }
                 }
             });
         },
         "UDFLDS, UDFLDS.CDX: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.damage();
        const std::map<std::string, std::string> before = allBytes(m_home);
        const Run r = run({"-c"});
        EXPECT_EQ(r.status, 2) << r.err.toStdString();
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(QString::fromStdString(c.line));
        })) << r.err.toStdString();
        EXPECT_EQ(changed(before, allBytes(m_home)), std::vector<std::string>{})
            << "the check changed a file";
        // One entry of the error log per line printed.
        auto log = engine::Table::open(path("ERRORLOG.DBF"), {false, true});
        ASSERT_TRUE(log.ok());
        EXPECT_EQ((*log)->recordCount(), static_cast<std::uint32_t>(lines.size()));
    }
}

TEST_F(VyUtilProcessTest, ASettingsFileThatCannotBeReadIsNamed) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const std::string missing = path("no-such-registry.ini");
    env.insert("KESTRINE_REGISTRY", QString::fromStdString(missing));
    env.insert("KESTRINE_LOCK_DIR", QString::fromStdString(m_home));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(m_home));
    p.start(kVyUtil, {"-i"});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(err.contains(
        QString::fromStdString("The settings file " + missing + " could not be read.")))
        << err.toStdString();
}

}  // namespace
