#include "errors/error_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQueue>
#include <QTemporaryDir>

#include "engine/session/session.h"
#include "engine/table/table.h"
#include "errors/fake_error_dialog_test.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/procedures.h"
#include "statements/resolution.h"
#include "statements/routine.h"
#include "statements/runtime.h"

namespace errors {
namespace {

using test::dialogLog;

class ErrorManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime().resetForTest();
        dialogLog() = test::DialogLog();
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        setWorkspaces({[this] { return &m_session; }, [this] { return &m_session; },
                       [this] { return std::vector<engine::Session*>{&m_private}; }});
        runtime().setEndEventLoopAction([this] { ++m_eventLoopEnded; });
        runtime().setEndProgramAction([this] { ++m_programEnded; });
    }
    void TearDown() override {
        setWorkspaces({});
        runtime().resetForTest();
        QDir::setCurrent(m_previous);
    }

    // A manager as the program entry makes it, with the test dialog.
    std::unique_ptr<qelErrorManager> makeManager(bool setOnError = false) {
        auto* object = framework::createObject(
            "errormanager,qelErrorManager",
            {QString("Kestrine Utilities"), setOnError, QString("goError")});
        auto* manager = qobject_cast<qelErrorManager*>(object);
        EXPECT_NE(manager, nullptr);
        manager->setProperty("cMessageClass", "FakeErrorMessage");
        manager->setProperty("cMessageClassLibrary", "errortest");
        return std::unique_ptr<qelErrorManager>(manager);
    }

    // Raises error NUMBER in a statement of a method of OBJECT so the runtime holds its details.
    static void failWith(int number, const char* parameter = "") {
        runtime().setLastError(
            platformError(engine::makeError(number, parameter), QStringLiteral("x = y")));
    }

    int logRecords() {
        auto t = engine::Table::open(m_dir.filePath("ERRORLOG.DBF").toStdString(), {false, true});
        return t.ok() ? static_cast<int>((*t)->recordCount()) : -1;
    }

    QTemporaryDir m_dir;
    QString m_previous;
    engine::Session m_session{engine::Session::Kind::Default};
    engine::Session m_private{engine::Session::Kind::Private};
    int m_eventLoopEnded = 0;
    int m_programEnded = 0;
};

TEST_F(ErrorManagerTest, InitDefaultsAndHookInstallation) {
    runtime().replaceErrorHook(ErrorHook("DO oldhandler", ErrorHook::Kind::Procedure,
                                         [](const ErrorHook::Call&) { return QVariant(); }));
    {
        auto manager = makeManager(true);
        framework::setGlobalObject(framework::kGoError, manager.get());
        EXPECT_EQ(manager->cTitle(), "Kestrine Utilities");
        EXPECT_TRUE(manager->lSetOnError());
        EXPECT_EQ(manager->cCurrError(), "DO oldhandler");
        EXPECT_EQ(manager->property("cErrorLogFile").toString(), "ERRORLOG.DBF");
        EXPECT_EQ(manager->cReturnToOnCancel(), "MASTER");
        EXPECT_FALSE(manager->property("lShowDebug").toBool());
        EXPECT_TRUE(runtime().errorHook().installed());
        EXPECT_EQ(runtime().errorHook().text(), "goError.ErrorHandler(ERROR(), SYS(16), LINENO())");

        // A plain procedure's error reaches the manager through the hook.
        manager->setProperty("lDisplayErrors", false);
        manager->setProperty("lLogErrors", false);
        {
            Routine p = Routine::procedure("GetDirec", "getdirec.cpp");
            EXPECT_TRUE(p.run(7, "SEEK lcKey", [] { return engine::Status::fail(26); }));
        }
        EXPECT_TRUE(manager->DidErrorOccur());
        EXPECT_EQ(manager->aErrorInfo()[cnAERR_METHOD].toString(),
                  "PROCEDURE GETDIREC getdirec.cpp");
        EXPECT_EQ(manager->aErrorInfo()[cnAERR_NUMBER].toInt(), 26);
        EXPECT_EQ(manager->aErrorInfo()[cnAERR_LINE].toInt(), 7);
    }
    // Destruction puts the previous hook back.
    EXPECT_EQ(runtime().errorHook().text(), "DO oldhandler");
    framework::releaseGlobal(framework::kGoError);

    // Without the hook flag nothing is replaced; a bad title keeps "Error".
    auto* object = framework::createObject("qelErrorManager", {5, false});
    std::unique_ptr<qelErrorManager> plain(qobject_cast<qelErrorManager*>(object));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->cTitle(), "Error");
    EXPECT_FALSE(plain->lSetOnError());
    EXPECT_EQ(runtime().errorHook().text(), "DO oldhandler");
}

TEST_F(ErrorManagerTest, SuppressedErrorsAreRecordedOnly) {
    auto manager = makeManager();
    EXPECT_FALSE(manager->SetSuppressErrors(true));
    failWith(12, "LCX");
    EXPECT_EQ(manager->ErrorHandler(12, "frmCalc.Calculate", 40), ccMSG_CONTINUE);
    EXPECT_TRUE(manager->DidErrorOccur());
    EXPECT_EQ(dialogLog().created, 0);
    EXPECT_FALSE(QFile::exists("ERRORLOG.DBF"));
    EXPECT_TRUE(manager->ResetError());
    EXPECT_FALSE(manager->DidErrorOccur());
    EXPECT_TRUE(manager->aErrorInfo()[cnAERR_NUMBER].isNull());
    // A non-logical argument answers the value and changes nothing.
    EXPECT_TRUE(manager->SetSuppressErrors(QVariant()));
    EXPECT_TRUE(manager->SetSuppressErrors(QString("no")));
    EXPECT_TRUE(manager->SetSuppressErrors(false));
    EXPECT_FALSE(manager->lSuppressErrors());
}

TEST_F(ErrorManagerTest, SetErrorKeepsTheFirstDetails) {
    auto manager = makeManager();
    failWith(12, "LCX");
    ASSERT_TRUE(manager->SetError("txtName.Valid", 5, runtime().lastError()));
    failWith(9);
    ASSERT_TRUE(manager->SetError("cntBox.txtName.Valid", 99, runtime().lastError()));
    const ErrorRow& row = manager->aErrorInfo();
    EXPECT_EQ(row[cnAERR_NUMBER].toInt(), 12);
    EXPECT_EQ(row[cnAERR_OBJECT].toString(), "LCX");
    EXPECT_EQ(row[cnAERR_LINE].toInt(), 5);
    EXPECT_EQ(row[cnAERR_METHOD].toString(), "cntBox.txtName.Valid");
    EXPECT_TRUE(row[cnAERR_DATETIME].toDateTime().isValid());
    EXPECT_TRUE(row[cnAERR_SOURCE].toString().isEmpty());  // distributed run: no statement text
    EXPECT_TRUE(row[cnAERR_USER].isNull());
}

TEST_F(ErrorManagerTest, ReachedByName) {
    auto manager = makeManager();
    runtime().setDevelopmentEnvironment(true);
    runtime().setLastError(platformError(12, "msg", "X", "? x"));
    auto ok = framework::callMethod(
        manager.get(), "SetError",
        {QString("frm.Init"), 3, QVariantList{12, QString("msg"), QString("X")}});
    ASSERT_TRUE(ok.ok());
    const QVariantList entries = manager->property("aErrorInfo").toList();
    ASSERT_EQ(entries.size(), 12);
    EXPECT_EQ(entries[0].toInt(), 12);
    EXPECT_EQ(entries[2].toString(), "X");
    EXPECT_EQ(entries[7].toString(), "frm.Init");
    EXPECT_EQ(entries[8].toInt(), 3);
    EXPECT_EQ(entries[9].toString(), "? x");  // the last failing statement's text
    EXPECT_TRUE(framework::callMethod(manager.get(), "DidErrorOccur")->toBool());
}

TEST_F(ErrorManagerTest, StatementTextOnlyInDevelopment) {
    auto manager = makeManager();
    runtime().setDevelopmentEnvironment(true);
    runtime().setLastError(platformError(12, "Variable 'X' is not found.", "X", "? x"));
    manager->SetError("m", 1, runtime().lastError());
    EXPECT_EQ(manager->aErrorInfo()[cnAERR_SOURCE].toString(), "? x");
    manager->property("lErrorInfoSaved");
    manager->setProperty("lErrorInfoSaved", false);
    // The platform gives the message in place of a missing statement.
    runtime().setLastError(
        platformError(12, "Variable 'X' is not found.", "X", "Variable 'X' is not found."));
    manager->SetError("m", 1, runtime().lastError());
    EXPECT_TRUE(manager->aErrorInfo()[cnAERR_SOURCE].toString().isEmpty());
}

TEST_F(ErrorManagerTest, LogsThenShowsTheDialog) {
    auto manager = makeManager();
    dialogLog().answers = {ccMSG_CONTINUE, ccMSG_DEBUG};
    failWith(12, "LCX");
    EXPECT_EQ(manager->ErrorHandler(12, "frmMain.cntBox.txtName.Valid", 17), ccMSG_CONTINUE);
    EXPECT_EQ(logRecords(), 1);
    EXPECT_EQ(dialogLog().created, 1);
    EXPECT_FALSE(dialogLog().showDebug);
    EXPECT_EQ(dialogLog().caption, "Kestrine Utilities");
    EXPECT_EQ(dialogLog().shownStyle, 1);
    EXPECT_EQ(dialogLog().message,
              "Error #: 12\r\nMessage: Variable 'LCX' is not found.\r\nLine: 17\r\n"
              "Method: Valid\r\nObject: frmMain.cntBox.txtName\r\n");
    // The next error is recorded afresh and appended.
    failWith(9);
    EXPECT_EQ(manager->ErrorHandler(9, "frmMain.Init", 3), ccMSG_DEBUG);
    EXPECT_EQ(manager->aErrorInfo()[cnAERR_NUMBER].toInt(), 9);
    EXPECT_EQ(logRecords(), 2);
    // No dialog class: no choice.
    manager->setProperty("cMessageClass", "NoSuchDialog");
    EXPECT_EQ(manager->ErrorHandler(9, "frmMain.Init", 3), "");
    // Debug is offered only with lShowDebug in the development environment.
    manager->setProperty("cMessageClass", "FakeErrorMessage");
    manager->setProperty("lShowDebug", true);
    manager->ErrorHandler(9, "frmMain.Init", 3);
    EXPECT_FALSE(dialogLog().showDebug);
    runtime().setDevelopmentEnvironment(true);
    manager->ErrorHandler(9, "frmMain.Init", 3);
    EXPECT_TRUE(dialogLog().showDebug);
}

TEST_F(ErrorManagerTest, TextLogVariant) {
    auto manager = makeManager();
    manager->setProperty("lLogToTable", false);
    manager->setProperty("cErrorLogFile", "errors.log");
    manager->setProperty("lDisplayErrors", false);
    failWith(12, "LCX");
    manager->ErrorHandler(12, "frm.Init", 2);
    QFile f("errors.log");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("Error #: 12\r\nMessage: Variable 'LCX' is not found.\r\n"));
    EXPECT_FALSE(QFile::exists("ERRORLOG.DBF"));
    EXPECT_EQ(dialogLog().created, 0);
}

// Cancel unwinds to cReturnToOnCancel; the caller's remaining statements do not run.
TEST_F(ErrorManagerTest, CancelAndQuitAreCarriedOutByTheManager) {
    auto manager = makeManager();
    manager->setProperty("lLogErrors", false);
    struct Object {
        QString Name() const { return "txtName"; }
        void Error(int n, const QString& m, int l) {
            word = manager->ErrorHandler(n, "frm." + m, l);
        }
        qelErrorManager* manager;
        QString word;
    };
    struct Case {
        QString answer;
        bool development;
        bool masterGoesOn;
        int eventLoopEnded;
        int programEnded;
        bool quit;
    };
    const Case cases[] = {
        {ccMSG_CANCEL, false, true, 0, 0, false},
        {ccMSG_QUIT, true, true, 1, 0, true},    // development: end the event loop, unwind
        {ccMSG_QUIT, false, false, 0, 1, true},  // distributed: end the program
    };
    framework::setShutdownHook(framework::kExitApplication);
    for (const Case& c : cases) {
        runtime().setDevelopmentEnvironment(c.development);
        runtime().clearEnded();
        m_eventLoopEnded = m_programEnded = 0;
        dialogLog().answers = {c.answer};
        // A buffered change and an open transaction in the private workspace.
        auto t = engine::Table::create(m_dir.filePath("buf.dbf").toStdString(),
                                       std::vector<engine::FieldSpec>{{"ID", 'I'}});
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->appendBlank().ok());
        ASSERT_TRUE((*t)->close().ok());
        engine::UseOptions use;
        ASSERT_TRUE(m_private.use(m_dir.filePath("buf.dbf").toStdString(), use).ok());
        m_private.settings().multiLocks = true;
        ASSERT_TRUE(
            m_private.current().table().setBuffering(engine::Buffering::OptimisticRow).ok());
        ASSERT_TRUE(m_private.current().go(1).ok());
        ASSERT_TRUE(m_private.current().table().setValue("ID", engine::Value::int32(5)).ok());
        ASSERT_TRUE(m_private.beginTransaction().ok());

        Object obj{manager.get(), {}};
        bool innerAfter = false, masterAfter = false;
        {
            Routine master = Routine::master("VY_UTIL");
            master.run(1, "DO click", [&] {
                Routine r(obj, "Click");
                r.run(1, "fail", [] { return engine::Status::fail(9); });
                innerAfter = r.run(2, "after", [] {});
            });
            masterAfter = master.run(2, "after", [] {});
        }
        EXPECT_EQ(obj.word, c.answer);
        EXPECT_FALSE(innerAfter);
        EXPECT_EQ(masterAfter, c.masterGoesOn) << c.answer.toStdString();
        EXPECT_EQ(m_eventLoopEnded, c.eventLoopEnded);
        EXPECT_EQ(m_programEnded, c.programEnded);
        EXPECT_EQ(manager->lQuit(), c.quit);
        // Only a distributed Quit removes the shutdown hook.
        EXPECT_EQ(framework::shutdownHook().isEmpty(), c.programEnded == 1);
        // Only Quit reverts: the transaction is rolled back and the buffer discarded.
        EXPECT_EQ(m_private.transactionLevel(), c.quit ? 0 : 1);
        EXPECT_EQ(m_private.current().table().hasPendingChanges(), !c.quit);
        while (m_private.transactionLevel() > 0) (void)m_private.rollback();
        (void)m_private.current().table().revertBuffer(true);
        ASSERT_TRUE(m_private.closeAll().ok());
    }
}

TEST_F(ErrorManagerTest, RetryIsCarriedOutOnlyForPlainProcedures) {
    auto manager = makeManager(true);
    framework::setGlobalObject(framework::kGoError, manager.get());
    manager->setProperty("lLogErrors", false);
    dialogLog().answers = {ccMSG_RETRY};
    int attempts = 0;
    {
        Routine p = Routine::procedure("Reposn", "reposn.cpp");
        p.run(3, "GO lnRec",
              [&] { return ++attempts == 1 ? engine::Status::fail(5) : engine::Status(); });
    }
    EXPECT_EQ(attempts, 2);
    // For an object method the word goes back to the caller, which retries.
    dialogLog().answers = {ccMSG_RETRY};
    int outer = 0;
    {
        Routine r(
            "frm.Click", "Click", [](int, const QString&, int) {}, nullptr);
        runtime().beginHandling();
        EXPECT_EQ(manager->ErrorHandler(5, "frm.Click", 3), ccMSG_RETRY);
        EXPECT_EQ(runtime().endHandling(), Runtime::Outcome::Continue);
        ++outer;
    }
    EXPECT_EQ(outer, 1);
    EXPECT_TRUE(isPlainProcedure("GETDIREC"));
    EXPECT_TRUE(isPlainProcedure("PROCEDURE GETDIREC c:\\kes\\getdirec.fxp"));
    EXPECT_TRUE(isPlainProcedure("PROCEDURE P p.cpp"));
    EXPECT_FALSE(isPlainProcedure("frmMain.txtName.Valid"));
    framework::releaseGlobal(framework::kGoError);
}

TEST(ErrorMessageTest, MethodSplit) {
    struct Case {
        const char* entry8;
        const char* module;
        const char* object;
        const char* method;
    };
    const Case cases[] = {
        {"frmMain.cntBox.txtName.Valid", "", "frmMain.cntBox.txtName", "Valid"},
        {"frmMain.Init", "", "frmMain", "Init"},
        {"GETDIREC", "", "", "GETDIREC"},
        {"getdirec.fxp", "", "getdirec.fxp", ""},
        {"PROCEDURE GETDIREC c:\\kes\\prog\\getdirec.fxp", "getdirec.fxp", "", "GETDIREC"},
        {"PROCEDURE FRM.TXT.VALID /opt/kes/form.cpp", "form.cpp", "FRM.TXT", "VALID"},
        {"PROCEDURE MAIN.PRG main.prg", "main.prg", "MAIN.PRG", ""},
    };
    for (const Case& c : cases) {
        const MethodParts parts = splitMethod(QString::fromLatin1(c.entry8));
        EXPECT_EQ(parts.module, c.module) << c.entry8;
        EXPECT_EQ(parts.object, c.object) << c.entry8;
        EXPECT_EQ(parts.method, c.method) << c.entry8;
    }
    ErrorRow row;
    row[cnAERR_NUMBER] = 1;
    row[cnAERR_MESSAGE] = "File 'x.prg' does not exist.";
    row[cnAERR_LINE] = 4;
    row[cnAERR_SOURCE] = "DO x";
    row[cnAERR_METHOD] = "PROCEDURE MAIN.PRG main.prg";
    EXPECT_EQ(composeErrorMessage(row),
              "Error #: 1\r\nMessage: File 'x.prg' does not exist.\r\nLine: 4\r\nCode: DO x\r\n"
              "Object: MAIN.PRG\r\nModule: main.prg\r\n");
}

}  // namespace
}  // namespace errors
