// For tests of application objects: the application, a lock directory of the test's own for the
// single-instance guard, and the scripted message service; all put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "framework/main_window.h"
#include "framework/test_application.h"
#include "platform/scripted_message_service.h"

namespace framework::testing {

class GuardedApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        qputenv("KESTRINE_LOCK_DIR", m_dir.path().toLocal8Bit());
        auto scripted = std::make_unique<platform::ScriptedMessageService>();
        m_messages = scripted.get();
        platform::setMessageService(std::move(scripted));
    }
    void TearDown() override {
        platform::setMessageService(nullptr);
        framework::setMainWindow(nullptr);
        qunsetenv("KESTRINE_LOCK_DIR");
    }

    QTemporaryDir m_dir;
    platform::ScriptedMessageService* m_messages = nullptr;
};

}  // namespace framework::testing
