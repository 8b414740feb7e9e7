#include "framework/qelapplication.h"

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

class ApplicationTest : public framework::testing::GuardedApplicationTest {};

TEST_F(ApplicationTest, CaptionsDifferingOnlyInSpacesShareTheLock) {
    EXPECT_EQ(framework::mutex::lockName(QStringLiteral(" Kestrine  Utilities ")),
              QStringLiteral("KestrineUtilities"));
    std::unique_ptr<QObject> first(
        framework::createObject(QStringLiteral("mutex"), {QStringLiteral("KestrineUtilities")}));
    std::unique_ptr<QObject> second(
        framework::createObject(QStringLiteral("mutex"), {QStringLiteral("Kestrine Utilities")}));
    EXPECT_TRUE(qobject_cast<framework::mutex*>(second.get())->MutexAlreadyExists());
    EXPECT_EQ(second->property("nMutexError").toInt(), 183);
}

TEST_F(ApplicationTest, BaseClassDefaultsTakeNoGuard) {
    framework::qelapplication app;
    ASSERT_TRUE(app.Init({}));
    EXPECT_EQ(app.oMutex(), nullptr);
    ASSERT_NE(app.registry(), nullptr);
    EXPECT_EQ(app.registry()->cAppPathKey(), QString());
    EXPECT_EQ(app.ParseParameters({QStringLiteral("-w"), QStringLiteral("x")}), 2);
    EXPECT_EQ(app.GetParameter(QStringLiteral("w")), QVariant(1));  // w takes nothing here
    EXPECT_EQ(app.aParmPositional(), QVariantList{QStringLiteral("x")});
}

}  // namespace
