#include "errors/routing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>

#include "engine/session/session.h"
#include "errors/error_manager.h"
#include "errors/fake_error_dialog_test.h"
#include "framework/error_router.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/main_window.h"
#include "platform/scripted_message_service.h"
#include "statements/resolution.h"
#include "statements/routine.h"
#include "statements/runtime.h"

namespace errors_test {

// Stand-ins for the framework's controls and windows: members hand errors on through the
// framework's router; the window classes are recognised by their class names.
class Control : public QObject, public framework::FrameworkObject {
    Q_OBJECT
public:
    Control(const QString& name, QObject* parent) : QObject(parent) { setObjectName(name); }
    QObject* asObject() override { return this; }
};

class qelform : public QObject, public framework::FrameworkObject {
    Q_OBJECT
public:
    explicit qelform(const QString& name) { setObjectName(name); }
    QObject* asObject() override { return this; }
};

// A toolbar that keeps an error table of its own, as the framework's windows do.
class qeltoolbar : public QObject, public framework::FrameworkObject {
    Q_OBJECT
    Q_PROPERTY(bool lErrorInfoSaved MEMBER saved)
public:
    explicit qeltoolbar(const QString& name) { setObjectName(name); }
    QObject* asObject() override { return this; }
    Q_INVOKABLE bool SetError(const QString& method, int line, const QVariantList& info) {
        calls << QStringLiteral("%1 %2 %3").arg(method).arg(line).arg(info.value(0).toInt());
        return true;
    }
    Q_INVOKABLE bool ResetError() {
        calls << QStringLiteral("reset");
        return true;
    }
    QStringList calls;
    bool saved = true;
};

// A plain page: no error handling of its own.
class Page : public QObject {
    Q_OBJECT
public:
    Page(const QString& name, QObject* parent) : QObject(parent) { setObjectName(name); }
};

}  // namespace errors_test

namespace errors {
namespace {

using errors_test::Control;
using errors_test::Page;
using errors_test::qelform;
using errors_test::qeltoolbar;
using test::dialogLog;

engine::Status fail(int number, const char* parameter = "") {
    return engine::Status::fail(number, parameter);
}

class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime().resetForTest();
        dialogLog() = test::DialogLog();
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        setWorkspaces({[this] { return &m_session; }, [this] { return &m_session; }, {}});
        installErrorRouting();
        runtime().setEndProgramAction([this] { ++m_programEnded; });
        runtime().setEndEventLoopAction([] {});
        auto service = std::make_unique<platform::ScriptedMessageService>();
        m_messages = service.get();
        m_previousService = platform::setMessageService(std::move(service));
        framework::setMainWindowCaption("Kestrine Utilities");
    }
    void TearDown() override {
        framework::releaseGlobal(framework::kGoError);
        m_manager.reset();
        framework::setErrorRouter({});
        platform::setMessageService(std::move(m_previousService));
        setWorkspaces({});
        runtime().resetForTest();
        QDir::setCurrent(m_previous);
    }

    qelErrorManager* makeGlobalManager() {
        auto* object = framework::createObject("qelErrorManager", {QString("Kestrine"), true});
        m_manager.reset(qobject_cast<qelErrorManager*>(object));
        m_manager->setProperty("cMessageClass", "FakeErrorMessage");
        m_manager->setProperty("cMessageClassLibrary", "errortest");
        m_manager->setProperty("lLogErrors", false);
        framework::setGlobalObject(framework::kGoError, m_manager.get());
        return m_manager.get();
    }

    void setHook(ErrorHook::Kind kind, QVariant answer) {
        runtime().replaceErrorHook(
            ErrorHook("hook", kind, [this, answer](const ErrorHook::Call& c) {
                m_hookCalls << c.method;
                return answer;
            }));
    }

    QTemporaryDir m_dir;
    QString m_previous;
    engine::Session m_session{engine::Session::Kind::Default};
    std::unique_ptr<qelErrorManager> m_manager;
    platform::ScriptedMessageService* m_messages = nullptr;
    std::unique_ptr<platform::MessageService> m_previousService;
    QStringList m_hookCalls;
    int m_programEnded = 0;
};

// A text box in a container on a form, the global manager present: the manager sees the whole
// path, and the text box carries out the word that comes back down.
TEST_F(RoutingTest, TextBoxInContainerOnForm) {
    qelErrorManager* manager = makeGlobalManager();
    qelform form("frmMain");
    Control container("cntBox", &form);
    Control text("txtName", &container);

    struct Case {
        QString answer;
        int attempts;
        bool after;
    };
    const Case cases[] = {
        {ccMSG_CONTINUE, 1, true}, {ccMSG_RETRY, 2, true}, {ccMSG_CANCEL, 1, false}};
    for (const Case& c : cases) {
        dialogLog().answers = {c.answer};
        int attempts = 0;
        bool after = false;
        {
            Routine r(text, "Valid");
            r.run(12, "REPLACE x WITH 1",
                  [&] { return ++attempts == 1 ? fail(12, "X") : engine::Status(); });
            after = r.run(13, "after", [] {});
        }
        EXPECT_EQ(attempts, c.attempts) << c.answer.toStdString();
        EXPECT_EQ(after, c.after) << c.answer.toStdString();
        EXPECT_EQ(manager->aErrorInfo()[cnAERR_METHOD].toString(), "frmMain.cntBox.txtName.Valid");
        EXPECT_EQ(manager->aErrorInfo()[cnAERR_LINE].toInt(), 12);
        // The form recorded the error first, then updated only its method.
        const ErrorRow& row = windowErrors(&form).current();
        EXPECT_EQ(row[cnAERR_NUMBER].toInt(), 12);
        EXPECT_EQ(row[cnAERR_METHOD].toString(), "cntBox.txtName.Valid");
        EXPECT_TRUE(windowErrors(&form).lErrorOccurred);
        EXPECT_FALSE(windowErrors(&form).lErrorInfoSaved);
    }
    EXPECT_EQ(dialogLog().created, 3);
    EXPECT_EQ(m_programEnded, 0);
    EXPECT_TRUE(ResetError(&form));
    EXPECT_FALSE(windowErrors(&form).lErrorOccurred);
    EXPECT_EQ(windowErrors(&form).aErrorInfo.size(), 1u);
}

// A window's own error table receives what the routing records.
TEST_F(RoutingTest, ToolbarKeepsItsOwnTableInStep) {
    makeGlobalManager();
    qeltoolbar toolbar("tbrMain");
    Control button("cmdFind", &toolbar);
    EXPECT_TRUE(isErrorWindow(&toolbar));
    {
        Routine r(button, "Click");
        r.run(9, "x", [] { return fail(1734, "NOSUCH"); });
    }
    EXPECT_EQ(toolbar.calls, QStringList({"cmdFind.Click 9 1734", "cmdFind.Click 9 1734"}));
    EXPECT_FALSE(toolbar.saved);
    EXPECT_EQ(m_manager->aErrorInfo()[cnAERR_METHOD].toString(), "tbrMain.cmdFind.Click");
    ResetError(&toolbar);
    EXPECT_EQ(toolbar.calls.last(), "reset");
}

TEST_F(RoutingTest, ControlOnAPlainPageReachesThePageFrame) {
    qelErrorManager* manager = makeGlobalManager();
    qelform form("frmMain");
    Control pageFrame("pgfMain", &form);
    Page page("Page1", &pageFrame);
    Control text("txtName", &page);
    EXPECT_EQ(FindErrorHandler(&form, &text), &pageFrame);
    EXPECT_EQ(FindErrorHandler(&form, &pageFrame), &form);
    EXPECT_EQ(errorWindowOf(&text), &form);
    {
        Routine r(text, "Valid");
        r.run(1, "x", [] { return fail(9); });
    }
    EXPECT_EQ(manager->aErrorInfo()[cnAERR_METHOD].toString(), "frmMain.pgfMain.txtName.Valid");
}

TEST_F(RoutingTest, FormsOwnError) {
    // No manager: a function hook answers, and the form carries out the word.
    qelform form("frmMain");
    struct Case {
        QVariant answer;
        int attempts;
        bool after;
        bool masterAfter;
    };
    const Case cases[] = {
        {ccMSG_RETRY, 2, true, true},
        {ccMSG_CANCEL, 1, false, true},    // unwinds to MASTER
        {QString("Quit"), 1, true, true},  // not a routing word: Continue
        {QVariant(7), 1, true, true},
    };
    for (const Case& c : cases) {
        setHook(ErrorHook::Kind::Function, c.answer);
        m_hookCalls.clear();
        int attempts = 0;
        bool after = false;
        bool masterAfter = false;
        {
            Routine master = Routine::master("VY_UTIL");
            master.run(1, "DO FORM", [&] {
                Routine r(form, "Init");
                r.run(5, "USE x",
                      [&] { return ++attempts == 1 ? fail(1, "x.dbf") : engine::Status(); });
                after = r.run(6, "after", [] {});
            });
            masterAfter = master.run(2, "after", [] {});
        }
        EXPECT_EQ(attempts, c.attempts) << c.answer.toString().toStdString();
        EXPECT_EQ(after, c.after) << c.answer.toString().toStdString();
        EXPECT_EQ(masterAfter, c.masterAfter);
        EXPECT_EQ(m_hookCalls, QStringList{"frmMain.Init"});
    }
    EXPECT_EQ(m_programEnded, 0);
}

// A control directly on the form gets the word back and carries it out; an error of the form's
// data environment is carried out by the form. Either way the statement runs again once.
TEST_F(RoutingTest, WhoCarriesOutTheWord) {
    qelform form("frmMain");
    Control button("cmdOK", &form);
    Control environment("Dataenvironment", &form);
    setHook(ErrorHook::Kind::Function, ccMSG_RETRY);
    for (Control* member : {&button, &environment}) {
        m_hookCalls.clear();
        int attempts = 0;
        {
            Routine r(*member, "Init");
            r.run(1, "x", [&] { return ++attempts == 1 ? fail(9) : engine::Status(); });
        }
        EXPECT_EQ(attempts, 2) << member->objectName().toStdString();
        EXPECT_EQ(m_hookCalls, QStringList{"frmMain." + member->objectName() + ".Init"});
    }
}

// When the window runs as the program's outermost routine, Cancel ends execution.
TEST_F(RoutingTest, CancelInTheMasterWindowEndsExecution) {
    qelform form("frmMain");
    setHook(ErrorHook::Kind::Function, ccMSG_CANCEL);
    Routine r(form, "Init");
    EXPECT_FALSE(r.run(1, "x", [] { return fail(9); }));
    EXPECT_EQ(m_programEnded, 1);
}

TEST_F(RoutingTest, CloseFormWordReleasesTheWindow) {
    auto* form = new qelform("frmMain");
    QPointer<QObject> guard(form);
    auto* button = new Control("cmdOK", form);  // owned by the form
    setHook(ErrorHook::Kind::Function, ccMSG_CLOSEFORM);
    bool masterAfter = false;
    {
        Routine master = Routine::master("VY_UTIL");
        master.run(1, "DO click", [&] {
            Routine r(*button, "Click");
            EXPECT_FALSE(r.run(1, "x", [] { return fail(9); }));
        });
        masterAfter = master.run(2, "after", [] {});
    }
    EXPECT_TRUE(masterAfter);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(RoutingTest, WindowOwnedManagerHandlesInsteadOfGoError) {
    qelErrorManager* global = makeGlobalManager();
    auto* own = qobject_cast<qelErrorManager*>(
        framework::createObject("qelErrorManager", {QString("Calc"), false}));
    ASSERT_NE(own, nullptr);
    std::unique_ptr<qelErrorManager> ownGuard(own);
    own->SetSuppressErrors(true);
    qelform form("frmCalc");
    Control text("txtValue", &form);
    windowErrors(&form).oError = own;
    bool after = false;
    {
        Routine r(text, "Calculate");
        r.run(3, "x", [] { return fail(1307); });
        after = r.run(4, "after", [] {});
    }
    EXPECT_TRUE(after);
    EXPECT_TRUE(own->DidErrorOccur());
    EXPECT_EQ(own->aErrorInfo()[cnAERR_METHOD].toString(), "frmCalc.txtValue.Calculate");
    EXPECT_FALSE(global->DidErrorOccur());
    EXPECT_EQ(dialogLog().created, 0);
    own->ResetError();
    EXPECT_FALSE(own->DidErrorOccur());
}

TEST_F(RoutingTest, ObjectOnNoWindowGoesToGoErrorDirectly) {
    qelErrorManager* manager = makeGlobalManager();
    dialogLog().answers = {ccMSG_RETRY};
    Control loose("oCalc", nullptr);
    int attempts = 0;
    {
        Routine r(loose, "Run");
        r.run(8, "x", [&] { return ++attempts == 1 ? fail(11) : engine::Status(); });
    }
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(manager->aErrorInfo()[cnAERR_METHOD].toString(), "oCalc.Run");
    EXPECT_EQ(manager->aErrorInfo()[cnAERR_NUMBER].toInt(), 11);
}

TEST_F(RoutingTest, HookKindsForMembers) {
    Control loose("oThing", nullptr);
    struct Case {
        ErrorHook::Kind kind;
        QVariant answer;
        int attempts;
    };
    const Case cases[] = {
        {ErrorHook::Kind::Procedure, ccMSG_RETRY, 1},  // a procedure yields Continue
        {ErrorHook::Kind::Function, ccMSG_RETRY, 2},   // a function yields its value
        {ErrorHook::Kind::Function, ccMSG_QUIT, 1},    // Quit is Continue to the routing
    };
    for (const Case& c : cases) {
        setHook(c.kind, c.answer);
        m_hookCalls.clear();
        int attempts = 0;
        {
            Routine r(loose, "Run");
            r.run(1, "x", [&] { return ++attempts == 1 ? fail(9) : engine::Status(); });
        }
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(m_hookCalls, QStringList{"oThing.Run"});
    }
}

TEST_F(RoutingTest, LastResortMessageBox) {
    Control loose("oThing", nullptr);
    struct Case {
        platform::Answer answer;
        bool after;
        int ended;
    };
    const Case cases[] = {{platform::Answer::No, true, 0},
                          {platform::Answer::Yes, true, 0},  // Debug: no debugger, goes on
                          {platform::Answer::Cancel, false, 1}};
    for (const Case& c : cases) {
        m_messages->clear();
        m_programEnded = 0;
        m_messages->answer(c.answer);
        bool after = false;
        {
            Routine r(loose, "Run");
            r.run(4, "? lcX", [] { return fail(12, "LCX"); });
            after = r.run(5, "after", [] {});
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(m_programEnded, c.ended);
        ASSERT_EQ(m_messages->boxes().size(), 1);
        const platform::MessageBoxRequest box = m_messages->boxes()[0];
        EXPECT_EQ(box.title, "Kestrine Utilities");
        EXPECT_EQ(box.buttons, platform::Buttons::YesNoCancel);
        EXPECT_EQ(box.icon, platform::Icon::Stop);
        EXPECT_EQ(box.text,
                  "Error #: 12\rMessage: Variable 'LCX' is not found.\rLine: 4\rCode: ? lcX\r"
                  "Method: Run\rObject: oThing\r\rChoose Yes to display the debugger, No to "
                  "continue without the debugger, or Cancel to cancel execution");
        runtime().clearEnded();
    }
}

TEST_F(RoutingTest, IgnoredPlatformErrorsOfWindows) {
    makeGlobalManager();
    qelform form("frmMain");
    for (int number : {cnERR_CANT_SET_FOCUS, cnERR_DE_UNLOADED}) {
        Routine r(form, "Valid");
        EXPECT_TRUE(
            r.run(1, "SetFocus", [&] { return engine::Status(engine::makeError(number)); }));
    }
    EXPECT_EQ(dialogLog().created, 0);
    EXPECT_FALSE(m_manager->DidErrorOccur());
}

}  // namespace
}  // namespace errors

#include "routing_test.moc"
