// For the tests of the selection and composite controls: a shown main window, a modeless form
// inside it to put controls on, and the scripted message service answering the dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <memory>

#include "framework/factory.h"
#include "framework/test_application.h"
#include "platform/scripted_message_service.h"
#include "ui/main_window.h"
#include "ui/qelform.h"

namespace ui::testing {

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        framework::testing::ensureApplication();
        m_main = std::make_unique<MainWindow>();
        m_main->resize(900, 700);
        m_main->show();
        auto service = std::make_unique<platform::ScriptedMessageService>();
        m_service = service.get();
        m_previous = platform::setMessageService(std::move(service));
        m_form = new qelform;
        m_form->setProperty("WindowType", qelform::kModeless);
        m_form->setWindowTitle(QStringLiteral("Test window"));
        m_form->resize(420, 300);
    }
    void TearDown() override {
        delete m_form.data();
        platform::setMessageService(std::move(m_previous));
        m_main.reset();
    }

    // A control of CLASSSPEC on the form at TOP, the form shown inside the main window.
    template <class T>
    T* place(const char* classSpec, int top = 40) {
        QObject* made = framework::createObject(QString::fromLatin1(classSpec));
        auto* control = qobject_cast<T*>(made);
        EXPECT_NE(control, nullptr) << classSpec;
        if (!control) {
            delete made;
            return nullptr;
        }
        control->setParent(m_form);
        control->move(20, top);
        control->show();
        if (!m_form->isVisible()) {
            m_form->Init({});
            m_form->Show();
        }
        return control;
    }

    std::unique_ptr<MainWindow> m_main;
    platform::ScriptedMessageService* m_service = nullptr;
    std::unique_ptr<platform::MessageService> m_previous;
    QPointer<qelform> m_form;
};

}  // namespace ui::testing
