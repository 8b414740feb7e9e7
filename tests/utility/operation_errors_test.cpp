// A run-time error during an operation of the utility window, end to end: the statement's error
// goes up the window's routing to goError, which writes one ERRORLOG.DBF record and asks through
// the error dialog (answered here by pressing its buttons); each answer is then carried out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "errors/error_manager.h"
#include "errors/error_message.h"
#include "errors/routing.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/run_status.h"
#include "framework/test_application.h"
#include "installation_fixture.h"
#include "statements/runtime.h"
#include "ui/qelform.h"
#include "utility/core/dictionary.h"
#include "utility/core/reindex.h"
#include "utility/core/text.h"

namespace kestest {
namespace {

namespace fs = std::filesystem;

// Presses the buttons of the error dialogs that show, in turn; BEFORE runs first.
class DialogAnswers {
public:
    struct Answer {
        QString button;
        std::function<void()> before;
    };
    explicit DialogAnswers(std::deque<Answer> answers) : m_answers(std::move(answers)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }
    int shown() const { return m_shown; }
    QStringList messages() const { return m_messages; }

private:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<errors::qelErrorMessage*>(w);
            if (!dialog || !dialog->isVisible() || m_answers.empty()) continue;
            Answer next = m_answers.front();
            m_answers.pop_front();
            ++m_shown;
            if (auto* box = dialog->findChild<QObject*>(QStringLiteral("edtMessage"))) {
                m_messages << box->property("Value").toString();
            }
            if (next.before) next.before();
            dialog->findChild<QPushButton*>(next.button)->click();
            return;
        }
    }
    std::deque<Answer> m_answers;
    QTimer m_timer;
    int m_shown = 0;
    QStringList m_messages;
};

// Notes the tables started and, once the table DAMAGED is open, cuts its file short.
class DamagingProgress final : public utility::ReindexProgress {
public:
    DamagingProgress(std::string heading, std::function<void()> damage,
                     std::vector<std::string>* started)
        : m_heading(std::move(heading)), m_damage(std::move(damage)), m_started(started) {}
    void show() override {}
    void hide() override {}
    void clear(int from) override {
        // Cleared from row 1 right after the table opened exclusively.
        if (from == 1 && m_current == m_heading) m_damage();
    }
    void write(int row, int, std::string_view text) override {
        if (row != 0) return;
        m_current = std::string(text);
        if (m_started->empty() || m_started->back() != m_current) m_started->push_back(m_current);
    }
    void talk(std::string_view) override {}

private:
    std::string m_heading, m_current;
    std::function<void()> m_damage;
    std::vector<std::string>* m_started;
};

class OperationErrorsTest : public InstallationTest {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        InstallationTest::SetUp();
        errors::runtime().resetForTest();
        framework::resetRunStatus();
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(m_home));
        errors::setWorkspaces(
            {[this] { return &m_form->workspace(); }, [this] { return &m_form->workspace(); },
             [this] { return std::vector<engine::Session*>{&m_form->workspace()}; }});
        errors::installErrorRouting();
        m_manager.reset(qobject_cast<errors::qelErrorManager*>(framework::createObject(
            QStringLiteral("qelErrorManager"),
            {QStringLiteral("Kestrine Utilities"), true, framework::kGoError})));
        ASSERT_TRUE(m_manager);
        framework::setGlobalObject(framework::kGoError, m_manager.get());
        m_form = std::make_unique<ui::qelform>();
        m_form->setObjectName(QStringLiteral("mainform"));
        // The operation works in the window's private workspace, as in the program.
        m_formWs = std::make_unique<utility::Workspace>(m_form->workspace(), m_names, m_home);
        m_formWs->caption = "Kestrine Utilities";
        m_formWs->setSearchPath({"static", "dbfs", "user", "datadict"});
        m_original = read(kDamaged);
    }
    void TearDown() override {
        m_formWs.reset();
        m_form.reset();
        framework::releaseGlobal(framework::kGoError);
        m_manager.reset();
        errors::setWorkspaces({});
        errors::runtime().resetForTest();
        QDir::setCurrent(m_previousDir);
        InstallationTest::TearDown();
    }

    std::string read(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void write(const std::string& rel, const std::string& bytes) const {
        std::ofstream(path(rel), std::ios::binary | std::ios::trunc) << bytes;
    }
    // VY_BSA loses all but its first records while it is open for its rebuild.
    void damage() const { write(kDamaged, m_original.substr(0, m_original.size() / 4)); }
    void repair() const { write(kDamaged, m_original); }

    // Runs the reindexing as the window does, with master as the outermost routine.
    void reindex() {
        utility::Reindexer reindexer(
            *m_formWs, [](const auto&) { return true; },
            [this] {
                return std::make_unique<DamagingProgress>(
                    "Reindexing Balance sheet - annual ...", [this] { damage(); }, &m_started);
            },
            utility::OperationRoutines(*m_form));
        errors::Routine master = errors::Routine::master(QStringLiteral("VY_UTIL"));
        master.run(1, QStringLiteral("Reindex"), [&] { reindexer.Reindex(); });
    }

    int logRecords() const {
        if (!exists("ERRORLOG.DBF")) return 0;
        auto log = engine::Table::open(path("ERRORLOG.DBF"), {false, true});
        return log ? static_cast<int>((*log)->recordCount()) : -1;
    }
    bool started(const std::string& descrip) const {
        return std::find(m_started.begin(), m_started.end(), "Reindexing " + descrip + " ...") !=
               m_started.end();
    }

    static inline const std::string kDamaged = "static/VY_BSA.DBF";
    QString m_previousDir;
    std::unique_ptr<errors::qelErrorManager> m_manager;
    std::unique_ptr<ui::qelform> m_form;
    std::unique_ptr<utility::Workspace> m_formWs;
    std::string m_original;
    std::vector<std::string> m_started;
};

TEST_F(OperationErrorsTest, ADamagedTableIsLoggedOnceAndContinueKeepsItsOldIndex) {
    const std::string oldIndex = read("static/VY_BSA.CDX");
    DialogAnswers answers({{QStringLiteral("cmdContinue"), {}}});
    reindex();
    repair();
    EXPECT_EQ(answers.shown(), 1);
    ASSERT_EQ(logRecords(), 1);
    auto log = engine::Table::open(path("ERRORLOG.DBF"), {false, true});
    ASSERT_TRUE(log.ok());
    ASSERT_TRUE((*log)->goTo(1).ok());
    engine::Table& t = **log;
    EXPECT_NE(t.value("ERR_NUM")->integer, 0);
    EXPECT_FALSE(std::string(utility::trimmed(t.value("MESSAGE")->text)).empty());
    EXPECT_GT(t.value("LINE")->integer, 0);
    EXPECT_EQ(std::string(utility::trimmed(t.value("METHOD")->text)),
              "mainform.ReindexIndividualFile");
    EXPECT_EQ(std::string(utility::trimmed(t.value("SOURCE")->text)), "");  // distributed run
    EXPECT_EQ(std::string(utility::trimmed(t.value("USER")->text)), "");
    EXPECT_EQ(std::string(utility::trimmed(t.value("TRIGGER")->text)), "");
    EXPECT_EQ(std::string(utility::trimmed(t.value("ALIAS")->text)), "VY_BSA");
    EXPECT_NE(t.value("MEMVARS")->text.find("GOERROR"), std::string::npos);
    EXPECT_NE(answers.messages().value(0).indexOf(QStringLiteral("ReindexIndividualFile")), -1);

    // Continue: the table keeps its old index and its flag; the run goes on with the others.
    EXPECT_EQ(read("static/VY_BSA.CDX"), oldIndex);
    EXPECT_EQ(static_cast<unsigned char>(read(kDamaged)[28]) & 1, 1);
    EXPECT_TRUE(started("Portfolios"));
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
    EXPECT_TRUE(m_form->workspace().usedAreas().empty());
    EXPECT_TRUE(m_manager->DidErrorOccur());
}

TEST_F(OperationErrorsTest, RetryRunsTheBuildAgain) {
    fs::remove(path("static/VY_BSA.CDX"));
    DialogAnswers answers({{QStringLiteral("cmdRetry"), [this] { repair(); }}});
    reindex();
    EXPECT_EQ(answers.shown(), 1);
    EXPECT_EQ(logRecords(), 1);
    // The build that failed ran again on the repaired table: the table has its whole index.
    EXPECT_TRUE(exists("static/VY_BSA.CDX"));
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

TEST_F(OperationErrorsTest, CancelEndsTheOperationAndPutsEverythingBack) {
    const std::string oldIndex = read("static/VY_BSA.CDX");
    m_form->workspace().settings().exact = true;
    DialogAnswers answers({{QStringLiteral("cmdCancel"), {}}});
    reindex();
    repair();
    EXPECT_EQ(answers.shown(), 1);
    EXPECT_EQ(logRecords(), 1);
    // No table after the damaged one is started; it keeps its old index and its flag, every
    // table is closed and the settings are back.
    EXPECT_EQ(m_started.back(), "Reindexing Balance sheet - annual ...");
    EXPECT_EQ(read("static/VY_BSA.CDX"), oldIndex);
    EXPECT_EQ(static_cast<unsigned char>(read(kDamaged)[28]) & 1, 1);
    EXPECT_TRUE(m_form->workspace().usedAreas().empty());
    EXPECT_TRUE(m_form->workspace().settings().exact);
    EXPECT_FALSE(errors::runtime().unwinding());
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

TEST_F(OperationErrorsTest, QuitEndsTheProgram) {
    int ended = 0;
    errors::runtime().setEndProgramAction([&] { ++ended; });
    DialogAnswers answers({{QStringLiteral("cmdQuit"), {}}});
    reindex();
    repair();
    EXPECT_EQ(answers.shown(), 1);
    EXPECT_EQ(logRecords(), 1);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(m_manager->lQuit());
    EXPECT_EQ(m_started.back(), "Reindexing Balance sheet - annual ...");
    EXPECT_TRUE(m_form->workspace().usedAreas().empty());
    EXPECT_EQ(verifyAllIndexes(), std::vector<std::string>{});
}

// A dictionary table that is missing is a run-time error of the operation, not a bare message.
TEST_F(OperationErrorsTest, AMissingDictionaryTableReachesTheErrorManager) {
    fs::remove(path("datadict/RELATION.DBF"));
    fs::remove(path("datadict/RELATION.CDX"));
    DialogAnswers answers({{QStringLiteral("cmdContinue"), {}}});
    reindex();
    EXPECT_EQ(answers.shown(), 1);
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_NE(answers.messages()[0].indexOf(QStringLiteral("File 'RELATION' does not exist.")), -1)
        << answers.messages()[0].toStdString();
    EXPECT_EQ(logRecords(), 1);
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_TRUE(m_started.empty());
    EXPECT_TRUE(m_form->workspace().usedAreas().empty());
}

// A lookup's error (FILEMAST's index damaged) reaches goError through the process-wide hook.
TEST_F(OperationErrorsTest, ALookupsErrorReachesTheErrorManagerThroughTheHook) {
    write("datadict/FILEMAST.CDX", "not an index");
    DialogAnswers answers({{QStringLiteral("cmdContinue"), {}}});
    EXPECT_EQ(utility::GetDirec(*m_formWs, "VY_BSA"), "");
    EXPECT_EQ(answers.shown(), 1);
    EXPECT_EQ(logRecords(), 1);
    EXPECT_NE(m_manager->aErrorInfo()[errors::cnAERR_METHOD].toString().indexOf("GETDIREC"), -1);
    EXPECT_TRUE(m_form->workspace().usedAreas().empty());
}

}  // namespace
}  // namespace kestest
