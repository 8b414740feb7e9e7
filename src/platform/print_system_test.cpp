#include "platform/print_system.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>

#include "platform/scripted_message_service.h"
#include "platform/test_application.h"

namespace {

using platform::testing::ensureApplication;

// Without a display no dialog can be shown: the message service's print dialog stands in, so a
// run without a display neither blocks nor prints unasked.
TEST(PrintSystem, WithoutADisplayTheMessageServiceAnswersForTheDialog) {
    ensureApplication();
    ASSERT_FALSE(platform::displayAvailable());
    auto scripted = std::make_unique<platform::ScriptedMessageService>();
    platform::ScriptedMessageService* messages = scripted.get();
    auto previous = platform::setMessageService(std::move(scripted));
    messages->answerPrint(false);
    messages->answerPrint(true);
    platform::QtPrintSystem qt;
    QPrinter printer;
    EXPECT_FALSE(qt.choosePrinter(printer, QStringLiteral("Kestrine Utilities")));
    EXPECT_TRUE(qt.choosePrinter(printer, QStringLiteral("Kestrine Utilities")));
    ASSERT_EQ(messages->shown().size(), 2);
    EXPECT_EQ(messages->shown()[0].kind, platform::ScriptedMessageService::Kind::Print);
    EXPECT_EQ(messages->shown()[0].box.title, QStringLiteral("Kestrine Utilities"));
    platform::setMessageService(std::move(previous));
}

TEST(PrintSystem, AnInstalledSystemAnswersUntilItIsReplaced) {
    auto scripted = std::make_unique<platform::ScriptedPrintSystem>();
    scripted->setPrinters({QStringLiteral("Office")});
    platform::PrintSystem* installed = scripted.get();
    EXPECT_EQ(platform::setPrintSystem(std::move(scripted)), nullptr);
    EXPECT_EQ(&platform::printSystem(), installed);
    EXPECT_EQ(platform::printSystem().installedPrinters(), QStringList{QStringLiteral("Office")});
    EXPECT_EQ(platform::setPrintSystem(nullptr).get(), installed);
    EXPECT_NE(dynamic_cast<platform::QtPrintSystem*>(&platform::printSystem()), nullptr);
}

}  // namespace
