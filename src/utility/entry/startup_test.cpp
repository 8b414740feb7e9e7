// The start-up sequence in-process, over stand-ins for the objects later parts bring.
#include "utility/entry/startup.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "engine/session/session.h"
#include "engine/table/table.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/main_window.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "framework/qelcustom.h"
#include "framework/run_status.h"
#include "framework/test_application.h"
#include "framework/workspace_access.h"
#include "platform/scripted_message_service.h"
#include "statements/runtime.h"
#include "ui/qelform.h"

namespace stand_in {

// What the stand-ins saw, and which of them refuse creation.
struct Script {
    bool refuseErrorManager = false;
    bool refuseAppType = false;
    bool refuseWindow = false;
    bool develop = true;
    bool exitInPack = false;     // Pack runs ExitApplication
    bool quitInBackup = false;   // an error in the backup is answered with Quit
    bool failInReindex = false;  // the reindex reports a failure
    std::string openAtStart;     // a table the application type leaves open
    int tablesOpenAtSetPath = -1;
    QStringList calls;
    QVariantList errorManagerArgs;
    QSize mainSize;  // the main window while an operation runs
    bool mainVisible = false;
    bool windowVisible = true;
    bool development = false;     // the error runtime's flag while an operation runs
    bool inOwnWorkspace = false;  // the window's workspace was the current one
};
Script& script() {
    static Script s;
    return s;
}

class qelErrorManager : public framework::qelcustom {
    Q_OBJECT
    Q_PROPERTY(bool lShowDebug MEMBER m_showDebug)

public:
    bool Init(const QVariantList& args) override {
        script().errorManagerArgs = args;
        return !script().refuseErrorManager;
    }
    bool m_showDebug = false;
};

class SetApplicationType : public framework::qelcustom {
    Q_OBJECT
    Q_PROPERTY(bool lDevelop READ lDevelop)

public:
    bool Init(const QVariantList& args) override {
        if (framework::toObject(args.value(0)) == nullptr) script().calls << "no registry";
        if (!script().openAtStart.empty()) {
            engine::UseOptions use;
            use.area = -1;
            (void)framework::currentWorkspace().use(script().openAtStart, use);
        }
        return !script().refuseAppType;
    }
    bool lDevelop() const { return script().develop; }
    Q_INVOKABLE void SetPath() {
        script().calls << "SetPath";
        script().tablesOpenAtSetPath =
            static_cast<int>(framework::currentWorkspace().usedAreas().size());
    }
};

class mainform : public ui::qelformtop {
    Q_OBJECT

public:
    mainform() { resize(400, 300); }
    bool Init(const QVariantList& args) override {
        return !script().refuseWindow && qelformtop::Init(args);
    }
    Q_INVOKABLE void BackupUserFilesAutomated() {
        script().calls << "Backup";
        if (script().quitInBackup) {
            // What the error manager does for Quit in a distributed program.
            framework::noteQuit();
            errors::runtime().endExecution();
        }
    }
    Q_INVOKABLE void Pack() {
        script().calls << "Pack";
        if (script().exitInPack) {
            (void)framework::callProcedure(framework::kExitApplication);
            QCoreApplication::sendPostedEvents(nullptr,
                                               QEvent::DeferredDelete);  // as a dialog would
        }
    }
    Q_INVOKABLE void SetWeeklyDate(const QVariant& word) {
        script().calls << (word.isNull() ? QStringLiteral("Weekly(NULL)")
                                         : QStringLiteral("Weekly(%1)").arg(word.toString()));
    }
    Q_INVOKABLE void Reindex() {
        script().calls << "Reindex";
        script().mainSize = framework::mainWindow()->size();
        script().mainVisible = framework::mainWindow()->isVisible();
        script().windowVisible = isVisible();
        script().development = errors::runtime().developmentEnvironment();
        script().inOwnWorkspace = &framework::currentWorkspace() == &workspace();
        if (script().failInReindex) framework::noteOperationFailed();
    }
    Q_INVOKABLE void CheckPortfolios() { script().calls << "Check"; }
    Q_INVOKABLE void LoadPredefinedData() { script().calls << "Load"; }
    // No CalculateCustomFields: an operation this program does not have is not available.
};

KES_REGISTER_CLASS(qelErrorManager, "errormanager");
KES_REGISTER_CLASS(SetApplicationType, "applictype");
KES_REGISTER_CLASS(mainform, "KestrineUtilities");

}  // namespace stand_in

namespace {

using utility::entry::StartupEnd;
using utility::entry::vy_util;

QVariantList words(std::initializer_list<const char*> list) {
    QVariantList result;
    for (const char* word : list) result.append(QString::fromUtf8(word));
    return result;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        qputenv("KESTRINE_LOCK_DIR", m_dir.path().toLocal8Bit());
        auto scripted = std::make_unique<platform::ScriptedMessageService>();
        m_messages = scripted.get();
        platform::setMessageService(std::move(scripted));
        stand_in::script() = {};
    }
    void TearDown() override {
        platform::setMessageService(nullptr);
        qunsetenv("KESTRINE_LOCK_DIR");
    }
    QStringList texts() const {
        QStringList result;
        for (const platform::MessageBoxRequest& box : m_messages->boxes()) result << box.text;
        return result;
    }
    // After every run the globals are gone and the lock is free again.
    void expectCleanEnd() {
        for (const QString& name :
             {framework::kGoApp, framework::kGoError, framework::kOAppType, framework::kGoVyUtil}) {
            EXPECT_EQ(framework::globalObject(name), nullptr) << name.toStdString();
        }
        EXPECT_TRUE(framework::shutdownHook().isEmpty());
        std::unique_ptr<QObject> again(framework::createObject(QStringLiteral("App")));
        EXPECT_NE(again, nullptr) << "the single-instance lock was not freed";
    }

    QTemporaryDir m_dir;
    platform::ScriptedMessageService* m_messages = nullptr;
};

TEST_F(StartupTest, MissingObjectsStopStartUpWithTheirMessages) {
    struct Case {
        const char* name;
        bool refuseErrorManager, refuseAppType, refuseWindow;
        StartupEnd end;
        const char* message;  // "" for none
    } cases[] = {
        {"error manager", true, false, false, StartupEnd::NoErrorManager,
         "Error object not created - Call Technical Support"},
        {"application type", false, true, false, StartupEnd::NoApplicationType,
         "Application Type object not created - Call Technical Support"},
        {"utility window", false, false, true, StartupEnd::NoUtilityWindow, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages->clear();
        stand_in::script() = {};
        stand_in::script().refuseErrorManager = c.refuseErrorManager;
        stand_in::script().refuseAppType = c.refuseAppType;
        stand_in::script().refuseWindow = c.refuseWindow;
        EXPECT_EQ(vy_util(words({"-i"})), c.end);
        const QList<platform::MessageBoxRequest> boxes = m_messages->boxes();
        if (*c.message) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(boxes[0].title, QStringLiteral("Kestrine Utilities"));
            EXPECT_EQ(boxes[0].icon, platform::Icon::Exclamation);
        } else {
            EXPECT_TRUE(boxes.isEmpty());
        }
        EXPECT_TRUE(stand_in::script().calls.isEmpty() ||
                    stand_in::script().calls == QStringList{"SetPath"});
        expectCleanEnd();
    }
}

TEST_F(StartupTest, ErrorManagerGetsCaptionHandlerFlagAndGlobalName) {
    EXPECT_EQ(vy_util(words({"-x"})), StartupEnd::Batch);
    EXPECT_EQ(
        stand_in::script().errorManagerArgs,
        (QVariantList{QStringLiteral("Kestrine Utilities"), true, QStringLiteral("goError")}));
    EXPECT_EQ(stand_in::script().calls, QStringList{"SetPath"});
    EXPECT_TRUE(m_messages->shown().isEmpty());
}

TEST_F(StartupTest, BatchRunsFlaggedOperationsInTheirOwnOrder) {
    struct Case {
        QVariantList words;
        QStringList calls;
    } cases[] = {
        {words({"-uf"}), {"SetPath", "Backup", "Pack"}},
        {words({"-kspiwuf", "20240105"}),
         {"SetPath", "Backup", "Pack", "Weekly(20240105)", "Reindex", "Check", "Load"}},
        {words({"-w"}), {"SetPath", "Weekly(NULL)"}},
        {words({"-ww", "20240105", "20240112"}), {"SetPath", "Weekly(20240105)"}},
        {words({"positional"}), {"SetPath"}},
        {words({"-x"}), {"SetPath"}},
    };
    for (const Case& c : cases) {
        stand_in::script() = {};
        EXPECT_EQ(vy_util(c.words), StartupEnd::Batch);
        EXPECT_EQ(stand_in::script().calls, c.calls) << c.words.value(0).toString().toStdString();
    }
    expectCleanEnd();
}

TEST_F(StartupTest, TheExitStatusTellsHowTheRunEnded) {
    using framework::ExitStatus;
    struct Case {
        const char* name;
        QVariantList words;
        std::function<void()> script;
        ExitStatus status;
    } cases[] = {
        {"every operation ran", words({"-fi"}), [] {}, ExitStatus::Success},
        {"nothing asked for", words({"-x"}), [] {}, ExitStatus::Success},
        {"an operation failed", words({"-i"}), [] { stand_in::script().failInReindex = true; },
         ExitStatus::OperationFailed},
        {"not available", words({"-ik"}), [] {}, ExitStatus::NotAvailable},
        {"quit", words({"-f"}), [] { stand_in::script().quitInBackup = true; }, ExitStatus::Quit},
        {"error manager", words({"-i"}), [] { stand_in::script().refuseErrorManager = true; },
         ExitStatus::StartupRefused},
        {"application type", words({"-i"}), [] { stand_in::script().refuseAppType = true; },
         ExitStatus::StartupRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stand_in::script() = {};
        c.script();
        (void)vy_util(c.words);
        EXPECT_EQ(utility::entry::lastExitStatus(), c.status);
        expectCleanEnd();
    }
    std::unique_ptr<QObject> running(framework::createObject(QStringLiteral("App")));
    (void)vy_util(words({"-i"}));
    EXPECT_EQ(utility::entry::lastExitStatus(), ExitStatus::StartupRefused) << "second copy";
}

TEST_F(StartupTest, AnOperationThatIsNotAvailableSaysSo) {
    EXPECT_EQ(vy_util(words({"-k"})), StartupEnd::Batch);
    ASSERT_EQ(m_messages->boxes().size(), 1);
    EXPECT_EQ(m_messages->boxes()[0].text,
              QStringLiteral("Calculate all custom fields is not available in this version."));
    EXPECT_EQ(m_messages->boxes()[0].title, QStringLiteral("Kestrine Utilities"));
}

TEST_F(StartupTest, QuitEndsTheBatchRun) {
    stand_in::script().quitInBackup = true;
    EXPECT_EQ(vy_util(words({"-fui"})), StartupEnd::Batch);
    EXPECT_EQ(stand_in::script().calls, (QStringList{"SetPath", "Backup"}));
    expectCleanEnd();
}

// In the development layout Quit ends the event loop, and so the program: the loop start-up
// runs is the one that ends.
TEST_F(StartupTest, QuitInTheEventLoopEndsTheProgram) {
    bool closedByHand = false;
    QTimer::singleShot(0, [] { errors::runtime().endEventLoop(); });
    QTimer::singleShot(3000, [&] {
        if (auto* w = qobject_cast<QWidget*>(framework::globalObject(framework::kGoVyUtil))) {
            closedByHand = true;
            w->close();
        }
    });
    EXPECT_EQ(vy_util({}), StartupEnd::Interactive);
    EXPECT_FALSE(closedByHand);
    expectCleanEnd();
}

TEST_F(StartupTest, StepEightClosesTheTablesLeftOpen) {
    const std::string table = m_dir.filePath("SETUP.DBF").toStdString();
    auto created = engine::Table::create(table, std::vector<engine::FieldSpec>{{"MONTHDATE", 'D'}});
    ASSERT_TRUE(created.ok());
    ASSERT_TRUE((*created)->close().ok());
    stand_in::script().openAtStart = table;
    EXPECT_EQ(vy_util(words({"-x"})), StartupEnd::Batch);
    EXPECT_EQ(stand_in::script().tablesOpenAtSetPath, 0);
    expectCleanEnd();
}

TEST_F(StartupTest, OperationThatEndsTheProgramEndsTheBatch) {
    stand_in::script().exitInPack = true;
    EXPECT_EQ(vy_util(words({"-fui"})), StartupEnd::Batch);
    EXPECT_EQ(stand_in::script().calls, (QStringList{"SetPath", "Backup", "Pack"}));
    expectCleanEnd();
}

TEST_F(StartupTest, BatchShowsTheMainWindowAroundTheHiddenUtilityWindow) {
    EXPECT_EQ(vy_util(words({"-i"})), StartupEnd::Batch);
    EXPECT_EQ(stand_in::script().mainSize, QSize(400 + 15, 300 + 25));
    EXPECT_TRUE(stand_in::script().mainVisible);
    EXPECT_FALSE(stand_in::script().windowVisible);
    EXPECT_EQ(framework::mainWindow(), nullptr) << "the main window goes at the end";
    expectCleanEnd();
}

// Errors of the operations are recorded with their statement texts only in the development
// layout, and are logged and reverted in the utility window's workspace.
TEST_F(StartupTest, OperationsRunInTheWindowsWorkspaceWithTheDevelopmentFlag) {
    for (const bool develop : {true, false}) {
        SCOPED_TRACE(develop ? "development" : "packaged");
        stand_in::script() = {};
        stand_in::script().develop = develop;
        errors::runtime().setDevelopmentEnvironment(!develop);
        EXPECT_EQ(vy_util(words({"-i"})), StartupEnd::Batch);
        EXPECT_EQ(stand_in::script().calls, (QStringList{"SetPath", "Reindex"}));
        EXPECT_EQ(stand_in::script().development, develop);
        EXPECT_TRUE(stand_in::script().inOwnWorkspace);
        expectCleanEnd();
    }
    errors::runtime().setDevelopmentEnvironment(false);
}

TEST_F(StartupTest, InteractiveModeShowsTheWindowAndEndsOnClose) {
    QPoint position;
    QSize mainSize;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<ui::qelform*>(framework::globalObject(framework::kGoVyUtil));
        ASSERT_NE(window, nullptr);
        position = QPoint(window->left(), window->top());
        mainSize = framework::mainWindow()->size();
        window->close();  // the close request runs ExitApplication
    });
    EXPECT_EQ(vy_util({}), StartupEnd::Interactive);
    EXPECT_EQ(position, QPoint(7, 12));
    EXPECT_EQ(mainSize, QSize(400 + 15, 300 + 25));
    expectCleanEnd();

    // A lone hyphen counts nothing: interactive as well.
    utility::entry::StartupOptions noLoop;
    noLoop.interactive = false;
    EXPECT_EQ(vy_util(words({"-"}), noLoop), StartupEnd::Interactive);
}

TEST_F(StartupTest, SecondCopyShowsTheSingleInstanceMessagesAndQuits) {
    std::unique_ptr<QObject> running(framework::createObject(QStringLiteral("App")));
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(vy_util({}), StartupEnd::NoApplication);
    EXPECT_EQ(texts(),
              (QStringList{"Only one instance of Kestrine Utilities may be run at once.",
                           "There is already a copy of this application running. Please check "
                           "your task bar.",
                           "Application object not created - Call Technical Support"}));
    EXPECT_EQ(m_messages->boxes().back().title, QStringLiteral("Kestrine Utilities"));
}

}  // namespace

#include "startup_test.moc"
