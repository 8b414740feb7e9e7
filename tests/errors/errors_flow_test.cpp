// One error from a control on a form of the framework all the way to the error manager, its log
// table and its dialog, and the resolution back to the failing statement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "engine/session/session.h"
#include "engine/table/table.h"
#include "errors/error_manager.h"
#include "errors/error_message.h"
#include "errors/routing.h"
#include "framework/error_router.h"
#include "framework/factory.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "platform/scripted_message_service.h"
#include "statements/resolution.h"
#include "statements/routine.h"
#include "statements/runtime.h"
#include "ui/containers.h"
#include "ui/grid.h"
#include "ui/qelform.h"
#include "ui/qeltextbox.h"
#include "ui/qeltoolbar.h"

namespace {

using namespace errors;

// Presses button NAME of the error dialog once it shows.
void pressWhenShown(const QString& name) {
    QTimer::singleShot(0, [name] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<qelErrorMessage*>(w); dialog && dialog->isVisible()) {
                dialog->findChild<QPushButton*>(name)->click();
            }
        }
    });
}

class ErrorsFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime().resetForTest();
        ASSERT_TRUE(m_dir.isValid());
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        setWorkspaces({[this] { return &m_session; }, [this] { return &m_session; }, {}});
        auto service = std::make_unique<platform::ScriptedMessageService>();
        m_previousService = platform::setMessageService(std::move(service));
        installErrorRouting();
        QObject* object =
            framework::createObject("qelErrorManager", {QString("Kestrine Utilities"), true});
        m_manager.reset(qobject_cast<qelErrorManager*>(object));
        ASSERT_NE(m_manager, nullptr);
        framework::setGlobalObject(framework::kGoError, m_manager.get());

        m_form = std::make_unique<ui::qelform>();
        m_form->setObjectName("frmMain");
        m_container = new ui::qelcontainer(m_form.get());
        m_container->setObjectName("cntBox");
        m_text = new ui::qeltextbox(m_container);
        m_text->setObjectName("txtName");
    }
    void TearDown() override {
        m_form.reset();
        framework::releaseGlobal(framework::kGoError);
        m_manager.reset();
        framework::setErrorRouter({});
        platform::setMessageService(std::move(m_previousService));
        setWorkspaces({});
        runtime().resetForTest();
        QDir::setCurrent(m_previousDir);
    }

    QTemporaryDir m_dir;
    QString m_previousDir;
    engine::Session m_session{engine::Session::Kind::Default};
    std::unique_ptr<platform::MessageService> m_previousService;
    std::unique_ptr<qelErrorManager> m_manager;
    std::unique_ptr<ui::qelform> m_form;
    ui::qelcontainer* m_container = nullptr;
    ui::qeltextbox* m_text = nullptr;
};

TEST_F(ErrorsFlowTest, TextBoxInContainerLoggedShownAndRetried) {
    // The form's workspace has a table selected: the log names it.
    const std::string path = m_dir.filePath("funds.dbf").toStdString();
    {
        auto t = engine::Table::create(path, std::vector<engine::FieldSpec>{{"ID", 'I'}});
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->close().ok());
    }
    ASSERT_TRUE(m_form->workspace().use(path).ok());
    pressWhenShown("cmdRetry");
    int attempts = 0;
    bool after = false;
    {
        Routine r(*m_text, "Valid");
        r.run(21, "SEEK lcKey", [&] {
            return ++attempts == 1 ? engine::Status::fail(engine::err::kNoIndexOrder)
                                   : engine::Status();
        });
        after = r.run(22, "after", [] {});
    }
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(after);
    EXPECT_EQ(m_manager->aErrorInfo()[cnAERR_METHOD].toString(), "frmMain.cntBox.txtName.Valid");
    // The form's own error table shows the error as it recorded it.
    EXPECT_TRUE(m_form->lErrorOccurred());
    const QVariantList row = m_form->aErrorInfo().value(m_form->nLastError() - 1).toList();
    EXPECT_EQ(row.value(0).toInt(), engine::err::kNoIndexOrder);
    EXPECT_EQ(row.value(7).toString(), "cntBox.txtName.Valid");

    auto log = engine::Table::open(m_dir.filePath("ERRORLOG.DBF").toStdString(), {false, true});
    ASSERT_TRUE(log.ok());
    ASSERT_EQ((*log)->recordCount(), 1u);
    ASSERT_TRUE((*log)->goTo(1).ok());
    EXPECT_EQ((*log)->value("METHOD")->text.substr(0, 28), "frmMain.cntBox.txtName.Valid");
    EXPECT_EQ((*log)->value("ERR_NUM")->integer, engine::err::kNoIndexOrder);
    EXPECT_EQ((*log)->value("LINE")->integer, 21);
    EXPECT_EQ((*log)->value("ALIAS")->text.substr(0, 6), "FUNDS ");
}

TEST_F(ErrorsFlowTest, CancelFromTheDialogUnwindsToMaster) {
    pressWhenShown("cmdCancel");
    bool inner = false;
    bool master = false;
    {
        Routine main = Routine::master("VY_UTIL");
        main.run(1, "READ EVENTS", [&] {
            Routine r(*m_text, "Valid");
            r.run(5, "x", [] { return engine::Status::fail(engine::err::kDataTypeMismatch); });
            inner = r.run(6, "after", [] {});
        });
        master = main.run(2, "after", [] {});
    }
    EXPECT_FALSE(inner);
    EXPECT_TRUE(master);
}

TEST_F(ErrorsFlowTest, ControlOnAPlainPageOfAPageFrame) {
    m_manager->setProperty("lLogErrors", false);
    auto* frame = new ui::qelpageframe(m_form.get());
    frame->setObjectName("pgfMain");
    auto* page = new QWidget;
    frame->addTab(page, "One");
    auto* text = new ui::qeltextbox(page);
    text->setObjectName("txtCode");
    pressWhenShown("cmdContinue");
    {
        Routine r(*text, "LostFocus");
        r.run(3, "x", [] { return engine::Status::fail(engine::err::kSyntaxError); });
    }
    EXPECT_EQ(m_manager->aErrorInfo()[cnAERR_METHOD].toString(),
              "frmMain.pgfMain.txtCode.LostFocus");
}

TEST_F(ErrorsFlowTest, FormsOwnManagerCollectsSilently) {
    QObject* object = framework::createObject("qelErrorManager", {QString("Calc"), false});
    std::unique_ptr<qelErrorManager> own(qobject_cast<qelErrorManager*>(object));
    own->SetSuppressErrors(true);
    m_form->setProperty("oError", QVariant::fromValue<QObject*>(own.get()));
    bool after = false;
    {
        Routine r(*m_text, "Calculate");
        r.run(9, "x", [] { return engine::Status::fail(engine::err::kDivisionByZero); });
        after = r.run(10, "after", [] {});
    }
    EXPECT_TRUE(after);
    EXPECT_TRUE(own->DidErrorOccur());
    EXPECT_FALSE(m_manager->DidErrorOccur());
    EXPECT_FALSE(QFile::exists(m_dir.filePath("ERRORLOG.DBF")));
}

// Quit reverts the buffered changes of every open form's workspace, found without being told.
TEST_F(ErrorsFlowTest, QuitRevertsTheFormsWorkspace) {
    m_manager->setProperty("lLogErrors", false);
    runtime().setDevelopmentEnvironment(true);
    int loopEnded = 0;
    runtime().setEndEventLoopAction([&] { ++loopEnded; });
    const std::string path = m_dir.filePath("prices.dbf").toStdString();
    {
        auto t = engine::Table::create(path, std::vector<engine::FieldSpec>{{"PRICE", 'I'}});
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE((*t)->appendBlank().ok());
        ASSERT_TRUE((*t)->close().ok());
    }
    engine::Session& ws = m_form->workspace();
    ws.settings().multiLocks = true;
    auto area = ws.use(path);
    ASSERT_TRUE(area.ok());
    ASSERT_TRUE((*area)->table().setBuffering(engine::Buffering::OptimisticTable).ok());
    ASSERT_TRUE((*area)->go(1).ok());
    ASSERT_TRUE((*area)->table().setValue("PRICE", engine::Value::int32(42)).ok());
    ASSERT_TRUE((*area)->table().hasPendingChanges());

    pressWhenShown("cmdQuit");
    {
        Routine r(*m_text, "Valid");
        EXPECT_FALSE(r.run(1, "x", [] { return engine::Status::fail(engine::err::kSyntaxError); }));
    }
    EXPECT_TRUE(m_manager->lQuit());
    EXPECT_EQ(loopEnded, 1);
    EXPECT_FALSE((*area)->table().hasPendingChanges());
    EXPECT_EQ((*area)->table().value("PRICE")->integer, 0);
}

// The form's own table records what the manager records: the seven entries in place, the
// failing statement's text in entry 10 only in the development environment.
TEST_F(ErrorsFlowTest, FormsTableHoldsTheStatementTextInEntry10) {
    m_manager->setProperty("lLogErrors", false);
    m_manager->SetSuppressErrors(true);
    struct Case {
        bool development;
        const char* entry10;
    } cases[] = {{true, "SEEK lcKey IN funds"}, {false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.development ? "development" : "distributed");
        runtime().setDevelopmentEnvironment(c.development);
        ASSERT_TRUE(m_form->ResetError());
        {
            Routine r(*m_text, "Valid");
            r.run(4, "SEEK lcKey IN funds",
                  [] { return engine::Status::fail(engine::err::kNoIndexOrder, "FUNDS", 3); });
        }
        ASSERT_TRUE(m_form->lErrorOccurred());
        const QVariantList row = m_form->aErrorInfo().value(m_form->nLastError() - 1).toList();
        ASSERT_EQ(row.size(), 12);
        EXPECT_EQ(row.value(0).toInt(), engine::err::kNoIndexOrder);
        EXPECT_EQ(row.value(2).toString(), "FUNDS");
        EXPECT_EQ(row.value(3).toInt(), 3);  // the work area stays in entry 4
        EXPECT_EQ(row.value(7).toString(), "cntBox.txtName.Valid");
        EXPECT_EQ(row.value(8).toInt(), 4);
        EXPECT_EQ(row.value(9).toString(), QString::fromLatin1(c.entry10));
        EXPECT_TRUE(row.value(10).toDateTime().isValid());
        // The manager's row and the form's agree on the statement.
        EXPECT_EQ(m_manager->aErrorInfo()[cnAERR_SOURCE].toString(), row.value(9).toString());
    }
}

// The windows' SetError, HandleError and ResetError reached by name act on the one table the
// routing keeps, and HandleError follows the routing's order: the two ignored errors, the
// manager, the hook.
TEST_F(ErrorsFlowTest, WindowOperationsByNameShareTheRoutingsTable) {
    ui::qeltoolbar toolbar;
    toolbar.setObjectName("tbrMain");
    runtime().setDevelopmentEnvironment(true);
    runtime().setLastError(platformError(1734, "Property is not found.", "NOSUCH", "x.NOSUCH"));
    QStringList hookCalls;
    runtime().replaceErrorHook(
        ErrorHook("hook", ErrorHook::Kind::Function, [&](const ErrorHook::Call& call) {
            hookCalls << call.method;
            return QVariant(ccMSG_RETRY);
        }));
    QObject* windows[] = {m_form.get(), &toolbar};
    for (QObject* window : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QVariantList info{
            1734,      "Property is not found.", "NOSUCH", QVariant(), QVariant(), QVariant(),
            QVariant()};
        auto set = [&](const QVariantList& entries) {
            return framework::callMethod(window, "SetError", {QString("Click"), 9, entries});
        };
        ASSERT_TRUE(set(info));
        EXPECT_TRUE(windowErrors(window).lErrorOccurred);
        EXPECT_TRUE(window->property("lErrorInfoSaved").toBool());
        EXPECT_EQ(windowErrors(window).current()[cnAERR_SOURCE].toString(), "x.NOSUCH");
        EXPECT_EQ(window->property("aErrorInfo").toList().value(0).toList().value(9).toString(),
                  "x.NOSUCH");
        window->setProperty("lErrorInfoSaved", false);
        EXPECT_FALSE(windowErrors(window).lErrorInfoSaved);

        // goError is there: it answers (suppressed, so Continue).
        m_manager->SetSuppressErrors(true);
        auto word = framework::callMethod(window, "HandleError");
        ASSERT_TRUE(word);
        EXPECT_EQ(word->toString(), ccMSG_CONTINUE);
        EXPECT_TRUE(m_manager->DidErrorOccur());

        // Without a manager the hook answers, with the window's name qualifying the method.
        framework::releaseGlobal(framework::kGoError);
        word = framework::callMethod(window, "HandleError");
        ASSERT_TRUE(word);
        EXPECT_EQ(word->toString(), ccMSG_RETRY);
        EXPECT_EQ(hookCalls.value(hookCalls.size() - 1),
                  window->objectName() + QStringLiteral(".Click"));

        // The two platform errors that windows ignore reach nobody.
        for (const int ignored : {cnERR_CANT_SET_FOCUS, cnERR_DE_UNLOADED}) {
            const qsizetype before = hookCalls.size();
            ASSERT_TRUE(framework::callMethod(window, "ResetError"));
            window->setProperty("lErrorInfoSaved", false);
            QVariantList entries = info;
            entries[0] = ignored;
            ASSERT_TRUE(set(entries));
            word = framework::callMethod(window, "HandleError");
            ASSERT_TRUE(word);
            EXPECT_EQ(word->toString(), ccMSG_CONTINUE) << ignored;
            EXPECT_EQ(hookCalls.size(), before) << ignored;
        }
        ASSERT_TRUE(framework::callMethod(window, "ResetError"));
        EXPECT_FALSE(window->property("lErrorOccurred").toBool());
        EXPECT_EQ(window->property("aErrorInfo").toList().size(), 1);
        window->setProperty("lErrorInfoSaved", false);
        framework::setGlobalObject(framework::kGoError, m_manager.get());
        m_manager->ResetError();
    }
}

// An expression a grid header holds fails outside any statement routine: the manager still
// receives that error's number, message and text, not those of an earlier one.
TEST_F(ErrorsFlowTest, FailingHeaderExpressionReachesTheManagerWithItsOwnMessage) {
    m_manager->setProperty("lLogErrors", false);
    m_manager->SetSuppressErrors(true);
    runtime().setDevelopmentEnvironment(true);
    runtime().setLastError(platformError(1098, QStringLiteral("an older error")));
    auto* grid = new ui::qelgrid(m_form.get());
    grid->setObjectName("grdList");
    ui::qelHeader* header = grid->addColumn("Column1", "Name")->header();
    header->setProperty("cHeaderClickMethod", QStringLiteral("NOSUCHFUNC(1)"));
    header->Click();
    EXPECT_NE(m_manager->aErrorInfo()[cnAERR_NUMBER].toInt(), 1098);
    EXPECT_NE(m_manager->aErrorInfo()[cnAERR_MESSAGE].toString(), QStringLiteral("an older error"));
    EXPECT_FALSE(m_manager->aErrorInfo()[cnAERR_MESSAGE].toString().isEmpty());
    EXPECT_EQ(m_manager->aErrorInfo()[cnAERR_METHOD].toString(),
              "frmMain.grdList.Column1.hdrHeader.Click");
    EXPECT_EQ(m_manager->aErrorInfo()[cnAERR_SOURCE].toString(), "NOSUCHFUNC(1)");
}

}  // namespace
