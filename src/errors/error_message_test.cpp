#include "errors/error_message.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "errors/error_manager.h"
#include "framework/factory.h"
#include "platform/scripted_message_service.h"
#include "statements/resolution.h"
#include "statements/runtime.h"

namespace errors {
namespace {

class ErrorMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto service = std::make_unique<platform::ScriptedMessageService>();
        m_messages = service.get();
        m_previous = platform::setMessageService(std::move(service));
    }
    void TearDown() override { platform::setMessageService(std::move(m_previous)); }

    static std::unique_ptr<qelErrorMessage> make(bool showDebug) {
        QObject* object = framework::createObject("errormanager,qelErrorMessage", {showDebug});
        return std::unique_ptr<qelErrorMessage>(qobject_cast<qelErrorMessage*>(object));
    }
    // Presses button NAME of the modal error dialog once it is showing.
    static void pressWhenShown(const QString& name) {
        QTimer::singleShot(0, [name] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<qelErrorMessage*>(w);
                    dialog && dialog->isVisible()) {
                    dialog->findChild<QPushButton*>(name)->click();
                }
            }
        });
    }
    int bells() const {
        int n = 0;
        for (const auto& s : m_messages->shown())
            n += s.kind == platform::ScriptedMessageService::Kind::Bell;
        return n;
    }

    platform::ScriptedMessageService* m_messages = nullptr;
    std::unique_ptr<platform::MessageService> m_previous;
};

TEST_F(ErrorMessageTest, ButtonsAndWidthRule) {
    auto withDebug = make(true);
    auto without = make(false);
    ASSERT_NE(withDebug, nullptr);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->windowTitle(), "Error");
    const char* names[] = {"cmdCancel", "cmdContinue", "cmdRetry", "cmdQuit", "cmdDebug"};
    const char* captions[] = {"Cancel", "Continue", "Retry", "Quit", "Debug"};
    int lastLeft = -1;
    for (int i = 0; i < 5; ++i) {
        auto* b = withDebug->findChild<QPushButton*>(names[i]);
        ASSERT_NE(b, nullptr) << names[i];
        EXPECT_EQ(b->text(), captions[i]);
        EXPECT_GT(b->x(), lastLeft);  // left to right in this order
        lastLeft = b->x();
        EXPECT_FALSE(b->isHidden()) << names[i];
    }
    auto* cancel = without->findChild<QPushButton*>("cmdCancel");
    auto* quit = without->findChild<QPushButton*>("cmdQuit");
    EXPECT_TRUE(without->findChild<QPushButton*>("cmdDebug")->isHidden());
    EXPECT_EQ(cancel->x(), qelErrorMessage::kMargin);
    EXPECT_EQ(without->width(), quit->x() + quit->width() + cancel->x());
    EXPECT_GT(withDebug->width(), without->width());
    // The message box cannot take the focus or be edited.
    auto* box = without->findChild<QPlainTextEdit*>("edtMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(ErrorMessageTest, EachButtonAnswersItsCaptionWithTheBell) {
    int shown = 0;
    for (const char* caption : {"Cancel", "Continue", "Retry", "Quit", "Debug"}) {
        auto dialog = make(true);
        EXPECT_EQ(dialog->GetValue().toString(), "");  // empty until a button is pressed
        pressWhenShown(QStringLiteral("cmd") + caption);
        dialog->Show(1);
        ++shown;
        EXPECT_EQ(dialog->GetValue().toString(), caption);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(bells(), shown);
    }
}

// Closing the window another way leaves no choice (the routing turns that into Continue).
TEST_F(ErrorMessageTest, CloseBoxGivesNoChoice) {
    auto dialog = make(false);
    QTimer::singleShot(0, [&] { dialog->close(); });
    dialog->Show(1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->GetValue().toString(), "");
}

// The manager's default dialog class is this one: the whole message shows, the caption pressed
// comes back.
TEST_F(ErrorMessageTest, ManagerShowsTheRealDialog) {
    runtime().resetForTest();
    QObject* object =
        framework::createObject("qelErrorManager", {QString("Kestrine Utilities"), false});
    std::unique_ptr<qelErrorManager> manager(qobject_cast<qelErrorManager*>(object));
    ASSERT_NE(manager, nullptr);
    manager->setProperty("lLogErrors", false);
    runtime().setLastError(platformError(12, "Variable 'LCX' is not found.", "LCX", "? lcX"));
    QString seenText;
    QString seenTitle;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<qelErrorMessage*>(w); dialog && dialog->isVisible()) {
                seenTitle = dialog->windowTitle();
                seenText = dialog->findChild<QPlainTextEdit*>("edtMessage")->toPlainText();
                EXPECT_TRUE(dialog->findChild<QPushButton*>("cmdDebug")->isHidden());
                dialog->findChild<QPushButton*>("cmdContinue")->click();
            }
        }
    });
    EXPECT_EQ(manager->ErrorHandler(12, "frmMain.txtName.Valid", 4), ccMSG_CONTINUE);
    EXPECT_EQ(seenTitle, "Kestrine Utilities");
    EXPECT_EQ(seenText,
              "Error #: 12\nMessage: Variable 'LCX' is not found.\nLine: 4\n"
              "Method: Valid\nObject: frmMain.txtName\n");
    EXPECT_EQ(bells(), 1);
    runtime().resetForTest();
}

}  // namespace
}  // namespace errors
