#include "platform/message_service.h"

#include <gtest/gtest.h>

#include "platform/console_message_service.h"
#include "platform/scripted_message_service.h"

namespace {

using platform::Answer;
using platform::Buttons;
using platform::DefaultButton;
using platform::Icon;
using platform::MessageBoxRequest;

TEST(MessageService, TypeNumbersSplitIntoButtonsIconAndDefault) {
    struct Case {
        int type;
        Buttons buttons;
        Icon icon;
        Answer defaultAnswer;
    } cases[] = {
        {0, Buttons::Ok, Icon::None, Answer::Ok},
        {48, Buttons::Ok, Icon::Exclamation, Answer::Ok},
        {4 + 32 + 256, Buttons::YesNo, Icon::Question, Answer::No},
        {3 + 16 + 512, Buttons::YesNoCancel, Icon::Stop, Answer::Cancel},
        {5 + 48, Buttons::RetryCancel, Icon::Exclamation, Answer::Retry},
        {1 + 512, Buttons::OkCancel, Icon::None, Answer::Ok},  // third of two: the first
        {9, Buttons::Ok, Icon::None, Answer::Ok},              // unknown button set
    };
    for (const Case& c : cases) {
        const MessageBoxRequest request = MessageBoxRequest::fromType("t", c.type, "title");
        EXPECT_EQ(request.buttons, c.buttons) << c.type;
        EXPECT_EQ(request.icon, c.icon) << c.type;
        EXPECT_EQ(platform::defaultAnswer(request), c.defaultAnswer) << c.type;
    }
}

TEST(MessageService, ScriptedDoubleRecordsAndAnswersAsTold) {
    platform::ScriptedMessageService service;
    service.answer(Answer::No);
    EXPECT_EQ(service.messageBox("Go on?", 4 + 32, "Title"), Answer::No);
    EXPECT_EQ(service.messageBox("Done.", 48, "Title"), Answer::Ok);  // OK only: not unexpected
    EXPECT_EQ(service.unexpected(), 0);
    EXPECT_EQ(service.messageBox("Again?", 4 + 256, "Title"), Answer::No);  // default button
    EXPECT_EQ(service.unexpected(), 1);
    service.answerFile("/tmp/x.dbf");
    EXPECT_EQ(service.getOpenFile("Open", {}, {"dbf"}), "/tmp/x.dbf");
    EXPECT_EQ(service.getDirectory("Dir", {}), QString());
    EXPECT_EQ(service.unexpected(), 2);

    ASSERT_EQ(service.dialogs().size(), 2);
    EXPECT_EQ(service.dialogs()[0].kind, platform::FileDialogRequest::Kind::Open);
    EXPECT_EQ(service.dialogs()[0].extensions, QStringList{"dbf"});
    EXPECT_EQ(service.dialogs()[1].kind, platform::FileDialogRequest::Kind::Directory);

    const QList<MessageBoxRequest> boxes = service.boxes();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0].text, "Go on?");
    EXPECT_EQ(boxes[1].icon, Icon::Exclamation);
    EXPECT_EQ(service.shown().size(), 5);
}

TEST(MessageService, ExtensionsAsCallersWriteThem) {
    struct Case {
        const char* text;
        QStringList expected;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"DBF", {"dbf"}},
        {"DBF;TXT", {"dbf", "txt"}},
        {"*.dbf, *.txt", {"dbf", "txt"}},
        {"dbf|txt|DBF", {"dbf", "txt"}},
        {"*.*", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FileDialogRequest::parseExtensions(c.text), c.expected) << c.text;
    }
}

TEST(MessageService, ConsoleTakesTheDefaultButton) {
    platform::ConsoleMessageService service;
    testing::internal::CaptureStderr();
    EXPECT_EQ(service.messageBox("Sure?", 4 + 256, "Kestrine Utilities"), Answer::No);
    EXPECT_EQ(service.getOpenFile("Open", {}, {}), QString());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Kestrine Utilities: Sure? [No]"), std::string::npos) << printed;
}

TEST(MessageService, ConsoleEndsARepeatedQuestion) {
    platform::ConsoleMessageService service;
    testing::internal::CaptureStderr();
    QList<Answer> answers;
    for (int i = 0; i < 5; ++i) answers << service.messageBox("Replace it?", 4 + 48, "T");
    EXPECT_EQ(answers,
              (QList<Answer>{Answer::Yes, Answer::Yes, Answer::Yes, Answer::No, Answer::No}));
    EXPECT_EQ(service.messageBox("Other question?", 4, "T"), Answer::Yes) << "count starts over";
    // A default of Retry is answered with the way out at once: nobody is there to fix things.
    EXPECT_EQ(service.messageBox("Insert the CD.", 5 + 48, "T"), Answer::Cancel);
    EXPECT_EQ(service.messageBox("File in use.", 2 + 256, "T"), Answer::Abort);
    EXPECT_EQ(service.messageBox("File in use.", 2 + 512, "T"), Answer::Ignore);
    EXPECT_EQ(service.messageBox("Done.", 0, "T"), Answer::Ok);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(service.messageBox("Done.", 0, "T"), Answer::Ok);
    testing::internal::GetCapturedStderr();
}

TEST(MessageService, InstalledServiceIsUsedUntilReplaced) {
    auto scripted = std::make_unique<platform::ScriptedMessageService>();
    platform::ScriptedMessageService* raw = scripted.get();
    EXPECT_EQ(platform::setMessageService(std::move(scripted)), nullptr);
    platform::messageService().bell();
    EXPECT_EQ(raw->shown().size(), 1);
    EXPECT_NE(platform::setMessageService(nullptr), nullptr);
}

}  // namespace
