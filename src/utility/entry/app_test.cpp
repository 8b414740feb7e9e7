// The utility's application object: its caption, its single-instance guard, its parameter letter.
#include "utility/entry/app.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "framework/factory.h"
#include "framework/main_window.h"
#include "framework/mutex.h"
#include "framework/test_guard_fixture.h"
#include "platform/registry.h"
#include "platform/scripted_message_service.h"

namespace {

using utility::entry::App;

class AppTest : public framework::testing::GuardedApplicationTest {};

TEST_F(AppTest, InitShowsCaptionTakesGuardAndCreatesRegistry) {
    QWidget mainWindow;
    framework::setMainWindow(&mainWindow);
    std::unique_ptr<QObject> app(framework::createObject(QStringLiteral("App")));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Kestrine Utilities"));
    auto* guard = qobject_cast<framework::mutex*>(app->property("oMutex").value<QObject*>());
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->cFormCaption(), QStringLiteral("Kestrine Utilities"));
    EXPECT_NE(guard->hMutex(), 0);
    EXPECT_FALSE(guard->MutexAlreadyExists());
    EXPECT_NE(app->property("oRegistry").value<QObject*>(), nullptr);
    EXPECT_TRUE(m_messages->shown().isEmpty());

    app->setProperty("cCaption", QStringLiteral("Other"));
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Other"));
}

TEST_F(AppTest, SecondCopyIsRefusedWithTheMessages) {
    std::unique_ptr<QObject> first(framework::createObject(QStringLiteral("App")));
    ASSERT_NE(first, nullptr);
    // Nothing serves the raise request while this thread waits, so the task-bar text follows.
    std::unique_ptr<QObject> second(framework::createObject(QStringLiteral("App")));
    EXPECT_EQ(second, nullptr);
    const QList<platform::MessageBoxRequest> boxes = m_messages->boxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Only one instance of Kestrine Utilities may be run at once."));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Kestrine Utilities"));
    EXPECT_EQ(boxes[0].icon, platform::Icon::Exclamation);
    EXPECT_EQ(boxes[1].text, QStringLiteral("There is already a copy of this application running. "
                                            "Please check your task bar."));

    first.reset();  // the lock goes with the first object
    std::unique_ptr<QObject> third(framework::createObject(QStringLiteral("App")));
    EXPECT_NE(third, nullptr);
}

TEST_F(AppTest, AppParsesWithItsParameterLetter) {
    App app;
    app.setProperty("lMutex", false);
    ASSERT_TRUE(app.Init({}));
    EXPECT_EQ(app.ParseParameters({QStringLiteral("-uw"), QStringLiteral("20240105")}), 2);
    QVariantList dates;
    EXPECT_EQ(app.GetParameter(QStringLiteral("w"), &dates), QVariant(1));
    EXPECT_EQ(dates, QVariantList{QStringLiteral("20240105")});
    EXPECT_EQ(app.property("nParmFlags").toInt(), 2);
    const QVariantList rows = app.aParmFlags();
    EXPECT_EQ(rows[1].toList(), (QVariantList{QStringLiteral("w"), QStringLiteral("20240105")}));
}

}  // namespace
